#!/usr/bin/env bash
# Under a window manager that frames windows (openbox), the reveal gives the
# frame, title bar included, 90 % of the screen's available area, centred;
# also when the window manager starts after the window is on the screen.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

# The frame: the window plus the extents the window manager declares, read
# until the reveal has placed it (at most ten seconds).
measure() {
  read -r left right top bottom < <(xprop -id "$win" _NET_FRAME_EXTENTS | grep -o '[0-9]\+' | tr '\n' ' ')
  [ -n "${bottom:-}" ] || return 1
  # The window's inside, in the screen's coordinates.
  info=$(xwininfo -id "$win")
  X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  WIDTH=$(awk '/Width:/ {print $NF}' <<<"$info")
  HEIGHT=$(awk '/Height:/ {print $NF}' <<<"$info")
  frame_x=$((X - left)) frame_y=$((Y - top))
  frame_w=$((WIDTH + left + right)) frame_h=$((HEIGHT + top + bottom))
  near "$frame_w" $((sw * 9 / 10)) && near "$frame_h" $((sh * 9 / 10)) &&
    near "$frame_x" $(((sw - frame_w) / 2)) && near "$frame_y" $(((sh - frame_h) / 2))
}
near() { local d=$(( $1 - $2 )); [ "${d#-}" -le 2 ]; }
read -r sw sh < <(xdotool getdisplaygeometry)

# fitted <case>: until the frame of Mivra's window is placed (ten seconds at most).
fitted() {
  local placed=
  bottom=
  for _ in $(seq 50); do measure && { placed=1; break; }; sleep 0.2; done
  [ -n "${bottom:-}" ] || fail "$1: openbox declared no frame extents"
  echo "$1: screen ${sw}x${sh}; frame ${frame_w}x${frame_h} at ${frame_x},${frame_y} (decorations $left $right $top $bottom)"
  [ -n "$placed" ] || fail "$1: the frame is not 90 % of the screen, centred"
}

start_window_manager
HOME="$tmp" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!
window_named Mivra
win=$found
fitted "window manager first"
kill "$pid"
wait "$pid"
kill "$wm"
wait "$wm"

# The window shows before there is a window manager: Qt takes its frame for
# none and keeps to that; the window is fitted by the window manager's word.
HOME="$tmp" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!
window_named Mivra
win=$found
sleep 1
start_window_manager
fitted "window manager later"
kill "$pid"
echo PASS
