#!/usr/bin/env bash
# One running copy: a second start raises the first one's window and ends at
# once, without touching the settings; a first copy that does not answer is
# taken over after two seconds.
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
first_err=$err
first_win=$win
before=$(md5sum <"$settings")

# Something else has the keyboard (a window of another program), then Mivra
# is started again.
xmessage -geometry 200x100+0+0 "another program" 2>/dev/null &
other=$!
for _ in $(seq 50); do other_win=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -1); [ -n "$other_win" ] && break; sleep 0.1; done
xdotool windowraise "$other_win" windowfocus --sync "$other_win"
[ "$(xdotool getwindowfocus)" != "$first_win" ] || fail "the other window did not take the keyboard"
started=$(date +%s%N)
status=0
HOME="$profile" timeout 10 "$build/bin/Mivra" 2>"$tmp/second.err" || status=$?
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$status" = 0 ] || fail "the second start ended with status $status"
[ "$elapsed" -lt 2000 ] || fail "the second start took $elapsed ms"
grep -q "Mivra 已在运行" "$tmp/second.err" || fail "the second start did not say where it went: $(cat "$tmp/second.err")"
[ "$(md5sum <"$settings")" = "$before" ] || fail "the second start changed the settings file"
# Raised: above the other window (without a window manager to hand it the
# keyboard, the stacking order is what shows).
above() { xwininfo -root -children | grep -o -E '^ +0x[0-9a-f]+' | tr -d ' ' | while read -r w; do echo $((w)); done | grep -n -x -e "$1" -e "$2" | head -1 | cut -d: -f2; }
sleep 0.3
[ "$(above "$first_win" "$other_win")" = "$first_win" ] || fail "the first window is not above the other one"
kill "$other"
kill -0 "$first" || fail "the first copy ended"
echo "a second start raises the first ($elapsed ms)"

# A first copy that hangs: the next start waits two seconds, then runs itself.
kill -STOP "$first"
start_mivra
wait_line "没有在 2000 毫秒内回应" 1 10
wait_line "存储目录: " 1 10
kill -CONT "$first"
kill "$first"
echo "a hung first copy is taken over"
echo PASS
