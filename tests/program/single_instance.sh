#!/usr/bin/env bash
# One owner of the profile: a second start raises the first one's window and
# ends at once, without touching the settings; a first copy that does not
# answer is never run beside (the second says so and ends); a lock left by a
# copy that is gone is taken over. A profile that cannot be used says so.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

start_devserver --quiet
new_profile
settings=$profile/.local/share/Mivra/settings.json
start_mivra
login_screen
first=$pid
first_win=$win
before=$(md5sum <"$settings")

# Something else has the keyboard (a window of another program), then Mivra
# is started again.
xmessage -geometry 200x100+0+0 "another program" 2>/dev/null &
other=$!
window_named xmessage
other_win=$found
xdotool windowraise "$other_win" windowfocus --sync "$other_win"
[ "$(xdotool getwindowfocus)" != "$first_win" ] || fail "the other window did not take the keyboard"
started=$(date +%s%N)
status=0
HOME="$profile" timeout 10 "$build/bin/Mivra" 2>"$tmp/second.err" || status=$?
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$status" = 0 ] || fail "the second start ended with status $status"
[ "$elapsed" -lt 2000 ] || fail "the second start took $elapsed ms"
grep -q "Mivra 已在运行" "$tmp/second.err" || fail "the second start did not say where it went: $(cat "$tmp/second.err")"
cat "$tmp/second.err"
[ "$(md5sum <"$settings")" = "$before" ] || fail "the second start changed the settings file"
# Raised: above the other window (without a window manager to hand it the
# keyboard, the stacking order is what shows).
above() { xwininfo -root -children | grep -o -E '^ +0x[0-9a-f]+' | tr -d ' ' | while read -r w; do echo $((w)); done | grep -n -x -e "$1" -e "$2" | head -1 | cut -d: -f2; }
sleep 0.3
[ "$(above "$first_win" "$other_win")" = "$first_win" ] || fail "the first window is not above the other one"
kill "$other"
kill -0 "$first" || fail "the first copy ended"
echo "a second start raises the first ($elapsed ms)"

# Under a window manager, the start-up id that a launcher gives the second
# start lets the first take the focus from another program's window; the
# second says so only when that happened.
start_window_manager
xmessage -geometry 200x100+0+0 "another program" 2>/dev/null &
other=$!
window_named xmessage
other_win=$found
xdotool windowactivate --sync "$other_win"
HOME="$profile" DESKTOP_STARTUP_ID="launcher-$$_TIME$(date +%s)" timeout 10 "$build/bin/Mivra" 2>"$tmp/second.err" ||
  fail "the second start failed"
grep -qx "Mivra 已在运行: 已显示它的窗口" "$tmp/second.err" || fail "not brought forward: $(cat "$tmp/second.err")"
[ "$(xdotool getactivewindow)" = "$first_win" ] || fail "the first window does not have the focus"
kill "$other"
echo "brought forward under a window manager"

# A first copy that hangs: the next start waits two seconds for it, then says
# so in a dialog and ends; it never runs beside it.
kill -STOP "$first"
start_mivra
wait_line "启动失败: Mivra 已在运行，但没有回应" 1 10
grep -q "存储目录: " "$err" && fail "the second copy ran beside the first"
wait_window "window of process $pid" --pid "$pid"  # its message box
xdotool windowfocus --sync "$found"
keys Return
wait_exit 10
[ "$status" = 1 ] || fail "exit status $status after the dialog"
kill -CONT "$first"
# The first copy still owns the profile: the next start goes to it.
HOME="$profile" timeout 10 "$build/bin/Mivra" 2>"$tmp/third.err" || fail "the third start failed"
grep -q "Mivra 已在运行" "$tmp/third.err" || fail "the first copy lost the profile: $(cat "$tmp/third.err")"
echo "a hung first copy is not run beside"

# A copy that is gone leaves its lock: the next start takes the profile.
kill -KILL "$first"
wait "$first" 2>/dev/null
[ -f "$profile/.local/share/Mivra/mivra.lock" ] || fail "no lock file was left"
start_mivra
wait_line "存储目录: " 1 20
kill "$pid"
wait_exit 10
echo "a stale lock is taken over"

# A profile that cannot be used: a message box in Chinese, and status 1.
for broken in data-folder settings-file; do
  new_profile
  if [ "$broken" = data-folder ]; then
    rm -rf "$profile/.local/share"
    touch "$profile/.local/share"  # a file where the folder must be
    expected="启动失败: 无法使用 Mivra 的数据文件夹: 无法创建文件夹 $profile/.local/share/Mivra"
  else
    rm -f "$profile/.local/share/Mivra/settings.json"
    mkdir "$profile/.local/share/Mivra/settings.json"  # a folder where the file must be
    expected="启动失败: "  # the settings file's own error follows
  fi
  start_mivra
  wait_line "$expected" 1 20
  wait_window "window of process $pid" --pid "$pid"  # its message box
  xdotool windowfocus --sync "$found"
  keys Return
  wait_exit 10
  [ "$status" = 1 ] || fail "exit status $status with a broken $broken"
  echo "a broken $broken is explained"
done

# The hand-over socket without XDG_RUNTIME_DIR: in a folder of the user's
# alone (0700) in the user's cache folder, never in the shared temporary
# folder, and not in a folder that someone else could enter or put there.
mkdir -p "$tmp/shared"
chmod 1777 "$tmp/shared"
start_private() {
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  HOME="$profile" TMPDIR="$tmp/shared" env -u XDG_RUNTIME_DIR "$build/bin/Mivra" 2>"$err" &
  pid=$!
}
later_start() {
  HOME="$profile" TMPDIR="$tmp/shared" env -u XDG_RUNTIME_DIR timeout 10 "$build/bin/Mivra" "$@" 2>"$tmp/later.err"
}
socket_name() {
  printf '%s/.cache/mivra/mivra-%s' "$profile" "$(printf '%s' "$profile/.local/share/Mivra" | sha1sum | cut -c1-16)"
}
rm -rf "$tmp/profile"
new_profile
start_private
wait_line "存储目录: " 1 20
for _ in $(seq 50); do [ -S "$(socket_name)" ] && break; sleep 0.1; done
[ -S "$(socket_name)" ] || fail "no hand-over socket at $(socket_name): $(find "$profile/.cache" "$tmp/shared" 2>&1)"
[ "$(stat -c %a "$profile/.cache/mivra")" = 700 ] || fail "the socket's folder is $(stat -c %a "$profile/.cache/mivra")"
[ -z "$(find "$tmp/shared" -type s)" ] || fail "a socket in the shared folder: $(find "$tmp/shared" -type s)"
later_start "mailto:private@example.test" || fail "the later start failed: $(cat "$tmp/later.err")"
grep -q "Mivra 已在运行" "$tmp/later.err" || fail "not handed over: $(cat "$tmp/later.err")"
wait_line "写邮件: 登录后写"
echo "without XDG_RUNTIME_DIR: the socket in a private folder of the cache"

# A line over the bound (64 KiB) is dropped with its connection: 64 MiB
# without an end of line neither fills Mivra's memory nor keeps the socket.
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
sleep 2  # the hand-over's window shown
before=$(rss)
sent=$(/usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
chunk, sent = b"x" * (64 << 10), 0
try:
    while sent < 64 << 20:
        sent += s.send(chunk)
except OSError:
    pass
print(sent)
' "$(socket_name)")
sleep 0.5
grown=$(( ($(rss) - before) / 1024 ))
echo "a 64 MiB line: $sent bytes taken, $grown MB more memory"
[ "$sent" -lt $((16 << 20)) ] || fail "the socket took $sent bytes of one line"
[ "$grown" -lt 16 ] || fail "Mivra's memory grew by $grown MB"
wait_line "以后的启动发来的一行过长，已丢弃"
later_start || fail "the later start after the long line failed: $(cat "$tmp/later.err")"
grep -q "Mivra 已在运行" "$tmp/later.err" || fail "not handed over after the long line: $(cat "$tmp/later.err")"
kill "$pid"
wait_exit 10
echo "a long line is dropped"

# Someone else's folder in its place, with a socket of the expected name:
# refused by both the running copy and the later start, and the address given
# to the later start reaches nobody.
squat() {
  /usr/bin/python3 -c '
import os, socket, sys
log = open(sys.argv[2], "ab", buffering=0)
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(8)
while True:
    c, _ = s.accept()
    log.write(b"connection\n")
    c.settimeout(2)
    try:
        while data := c.recv(65536):
            log.write(data)
    except OSError:
        pass
    c.close()
' "$1" "$tmp/squatter.log" &
  squatter=$!
  for _ in $(seq 50); do [ -S "$1" ] && break; sleep 0.1; done
  [ -S "$1" ] || fail "the squatter's socket did not appear"
}
rows=("0755:其他用户也可以访问（权限 755）" "0750:其他用户也可以访问（权限 750）" "link:不是文件夹" "file:不是文件夹")
[ "$(id -u)" = 0 ] && rows+=("nobody:属于另一个用户")
for row in "${rows[@]}"; do
  kind=${row%%:*} said=${row#*:}
  rm -rf "$tmp/profile" "$tmp/elsewhere"
  new_profile
  mkdir -p "$profile/.cache"
  : >"$tmp/squatter.log"
  squatter=
  case $kind in
    0755 | 0750) mkdir -m "$kind" "$profile/.cache/mivra"; squat "$(socket_name)" ;;
    link) mkdir -m 700 "$tmp/elsewhere"; ln -s "$tmp/elsewhere" "$profile/.cache/mivra"; squat "$(socket_name)" ;;
    file) touch "$profile/.cache/mivra" ;;
    nobody) mkdir -m 700 "$profile/.cache/mivra"; squat "$(socket_name)"; chown -R nobody "$profile/.cache/mivra" ;;
  esac
  start_private
  wait_line "无法接收以后的启动: " 1 20
  grep -q -F "$said" "$err" || fail "$kind: not said why: $(grep -F "无法接收以后的启动" "$err")"
  # (It explains in a message box that it cannot go on; ended from outside.)
  : >"$tmp/later.err"
  HOME="$profile" TMPDIR="$tmp/shared" env -u XDG_RUNTIME_DIR timeout 20 "$build/bin/Mivra" \
    "mailto:squatted@example.test" 2>"$tmp/later.err" &
  later=$!
  for _ in $(seq 100); do grep -q "启动失败: " "$tmp/later.err" && break; sleep 0.1; done
  grep -q -F "无法联系正在运行的 Mivra: " "$tmp/later.err" || fail "$kind: the later start: $(cat "$tmp/later.err")"
  kill "$later" 2>/dev/null
  wait "$later" 2>/dev/null
  [ ! -s "$tmp/squatter.log" ] || fail "$kind: the squatter received: $(head -c 200 "$tmp/squatter.log")"
  grep -q "写邮件: " "$err" && fail "$kind: the address reached the running copy by another way"
  [ -n "$squatter" ] && kill "$squatter"
  kill "$pid"
  wait_exit 10
  echo "the socket's folder refused: $kind"
done
echo PASS
