#!/usr/bin/env bash
# Starts the real Mivra on the X display and checks that its window grows to 90 %
# of the screen's available area, centred.
set -u
build=$1
: "${DISPLAY:?needs an X display (scripts/test runs the tests under Xvfb)}"
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

HOME="$tmp" XDG_RUNTIME_DIR="$tmp" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!

win=
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^Mivra$' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window titled Mivra"; cat "$tmp/stderr"; exit 1; }
sleep 1  # the reveal: 100 ms delay, 300 ms animation

read -r sw sh < <(xdotool getdisplaygeometry)
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "screen ${sw}x${sh}, window ${WIDTH}x${HEIGHT} at ${X},${Y}"
near() { local d=$(( $1 - $2 )); [ "${d#-}" -le 1 ]; }
near "$WIDTH" $(( sw * 9 / 10 )) && near "$HEIGHT" $(( sh * 9 / 10 )) ||
  { echo "FAIL: window is not 90 % of the screen"; exit 1; }
near "$X" $(( (sw - WIDTH) / 2 )) && near "$Y" $(( (sh - HEIGHT) / 2 )) ||
  { echo "FAIL: window is not centred"; exit 1; }
kill -0 "$pid" || { echo "FAIL: Mivra ended"; cat "$tmp/stderr"; exit 1; }

# No close button: the Quit shortcut ends the program in an orderly way.
xdotool windowfocus --sync "$win" key ctrl+q
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: Ctrl+Q did not end Mivra"; exit 1; fi
wait "$pid"; status=$?; pid=
[ "$status" = 0 ] || { echo "FAIL: exit status $status after Ctrl+Q"; cat "$tmp/stderr"; exit 1; }
echo PASS
