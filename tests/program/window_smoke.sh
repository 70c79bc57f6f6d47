#!/usr/bin/env bash
# Starts the real Mivra on the X display and checks that its window grows to 90 %
# of the screen's available area, centred.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

HOME="$tmp" XDG_RUNTIME_DIR="$tmp" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!

win=
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^Mivra$' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window titled Mivra"
sleep 1  # the reveal: 100 ms delay, 300 ms animation

read -r sw sh < <(xdotool getdisplaygeometry)
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "screen ${sw}x${sh}, window ${WIDTH}x${HEIGHT} at ${X},${Y}"
near() { local d=$(( $1 - $2 )); [ "${d#-}" -le 1 ]; }
{ near "$WIDTH" $(( sw * 9 / 10 )) && near "$HEIGHT" $(( sh * 9 / 10 )); } ||
  fail "window is not 90 % of the screen"
{ near "$X" $(( (sw - WIDTH) / 2 )) && near "$Y" $(( (sh - HEIGHT) / 2 )); } ||
  fail "window is not centred"
kill -0 "$pid" || fail "Mivra ended"

# No close button: the Quit shortcut ends the program in an orderly way.
xdotool windowfocus --sync "$win" key ctrl+q
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end Mivra"
wait "$pid"; status=$?; pid=
[ "$status" = 0 ] || fail "exit status $status after Ctrl+Q"
echo PASS
