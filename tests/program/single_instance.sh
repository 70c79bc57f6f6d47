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
echo PASS
