# shellcheck shell=bash
# Shared by the shell tests of the built programs. Source it after setting
# `build` to the build directory. Gives a temporary directory $tmp, removed at
# exit together with the processes started here, and helpers to drive Mivra
# from outside, as a user would.
tmp=$(mktemp -d)
pid=
devserver_pid=
# The system's browser is never the machine's: until a test calls
# stand_in_browser, opening a link (xdg-open, which Qt asks first) is a
# stand-in that fails the test, whatever browser or default handler the
# machine has.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/unexpected-open.log"\nexit 1\n' "$tmp" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export PATH="$tmp/bin:$PATH"
cleanup() {
  local status=$?
  if [ -s "$tmp/unexpected-open.log" ]; then
    echo "FAIL: a link was opened in the system's browser: $(cat "$tmp/unexpected-open.log")"
    status=1
  fi
  if [ -s "$tmp/unexpected-env.log" ]; then
    echo "FAIL: the browser inherited what Mivra set for itself: $(sort -u "$tmp/unexpected-env.log")"
    status=1
  fi
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$devserver_pid" ] && kill "$devserver_pid" 2>/dev/null
  # Whatever else the script left running (or stopped) goes too, so that the
  # wait below cannot hang after a failure.
  local stray
  stray=$(jobs -p)
  # One job's pid a line: split into words on purpose.
  # shellcheck disable=SC2086
  [ -z "$stray" ] || { kill -CONT $stray; kill $stray; } 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT

# stand_in_browser: from now on, the system's browser is a stand-in that
# notes each address it is given, a line each, in $tmp/browser.log.
# (A browser started from Mivra gets the user's environment, none of what Mivra
# sets for itself alone: QT_XCB_GL_INTEGRATION as the test's own environment
# has it, or absent, never empty; what else it finds is noted in
# $tmp/unexpected-env.log.)
stand_in_browser() {
  local expected=${QT_XCB_GL_INTEGRATION-"(absent)"}
  # The variables are the stand-in's, expanded when it runs.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/browser.log"\n[ "${QT_XCB_GL_INTEGRATION-(absent)}" = "%s" ] || echo "QT_XCB_GL_INTEGRATION=${QT_XCB_GL_INTEGRATION-(absent)}" >>"%s/unexpected-env.log"\n' "$tmp" "$expected" "$tmp" >"$tmp/bin/xdg-open"
}

# fail <message>: prints it and what the program wrote to its standard error.
fail() {
  echo "FAIL: $*"
  for log in "$tmp"/stderr "$tmp"/mivra.*.err; do
    [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
  done
  exit 1
}

# screen_reader: the accessibility bus of this session, as a desktop starts it,
# Mivra's accessibility bridge on, and $client, a screen reader's client of it
# (AT-SPI). The bus ends with the test.
screen_reader() {
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  client=(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_client.py")
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 0.5
}

# start_window_manager: openbox on the display, once it manages windows (it
# has announced itself and the frame extents it declares); sets $wm. A window
# mapped before that would get a frame that Qt never learns of.
start_window_manager() {
  # Now and then the virtual display turns a new client away for a moment
  # ("Failed to open the display"): openbox is started again then.
  for _ in 1 2 3; do
    openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
        xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_FRAME_EXTENTS && return 0
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$wm" 2>/dev/null && fail "openbox did not take the display within 10 s"
    grep -q "Failed to open the display" "$tmp/openbox.log" || break
    sleep 1
  done
  fail "openbox did not start: $(cat "$tmp/openbox.log")"
}

# start_tray_host: (in a D-Bus session) a tray host and a notification server
# of the test's own on the session bus (desktop_services.py), which log what
# they are asked to $tmp/desktop.log. Autostart entries go to the test's
# profile, whatever the caller's own.
start_tray_host() {
  : "${DBUS_SESSION_BUS_ADDRESS:?needs a D-Bus session (scripts/test runs the tests in one)}"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/desktop_services.py" "$tmp/desktop.log" >"$tmp/desktop.out" 2>&1 &
  for _ in $(seq 50); do grep -q ready "$tmp/desktop.out" && break; sleep 0.1; done
  grep -q ready "$tmp/desktop.out" || fail "the test's tray host did not start: $(cat "$tmp/desktop.out")"
  touch "$tmp/desktop.log"
  unset XDG_CONFIG_HOME
}

# tray_item: (after start_tray_host) once Mivra shows its tray icon, the D-Bus
# name of its item; sets $item.
tray_item() {
  wait_line "托盘图标已显示"
  for _ in $(seq 50); do grep -q "^item " "$tmp/desktop.log" && break; sleep 0.1; done
  item=$(awk '/^item / {print $2; exit}' "$tmp/desktop.log")
  [ -n "$item" ] || fail "no item registered with the tray host"
}

# control <what>: a request to the development server's control endpoint.
control() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "no development server to control"
  printf 'GET /control/%s HTTP/1.0\r\n\r\n' "$1" >&3
  cat <&3 >/dev/null
  exec 3<&-
}
# wait_after <marker> <text>: until a line holding <text> follows the last line
# holding <marker>.
wait_after() {
  for _ in $(seq 300); do
    awk -v m="$1" -v t="$2" 'index($0, m) { seen = 0; after = 1; next } after && index($0, t) { seen = 1 }
                             END { exit !seen }' "$err" && return 0
    kill -0 "$pid" 2>/dev/null || fail "Mivra ended while waiting for '$2' after '$1'"
    sleep 0.1
  done
  fail "no line '$2' after '$1' within 30s"
}
# requests <text>: how many lines of the server's request log hold <text>.
requests() { grep -c -F -- "$1" "$tmp/devserver.log"; }
# screen_texts: (with screen_reader) everything a screen reader reads of Mivra now, in $tmp/texts.
screen_texts() { "${client[@]}" texts >"$tmp/texts" 2>/dev/null; }
# wait_text <text> [seconds]: until a screen reader can read <text>.
wait_text() {
  for _ in $(seq $((${2:-20} * 5))); do
    "${client[@]}" find "$1" && return 0
    sleep 0.2
  done
  screen_texts
  fail "'$1' is not on the screen; it reads: $(tr '\n' '|' <"$tmp/texts")"
}
# wait_alert <text>: until the toast <text> shows (it shows for a second).
wait_alert() {
  for _ in $(seq 100); do
    "${client[@]}" controls | grep -qx "alert	$1" && return 0
    sleep 0.05
  done
  fail "no toast '$1'"
}
# wait_no_text <text> [seconds]: until a screen reader no longer reads <text>.
wait_no_text() {
  for _ in $(seq $((${2:-20} * 5))); do
    "${client[@]}" find "$1" || return 0
    sleep 0.2
  done
  fail "'$1' stayed on the screen"
}
# gone <title>: until no visible window has that title.
gone() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  fail "the window $1 did not close"
}

need_display() {
  : "${DISPLAY:?needs an X display (scripts/test runs the tests under Xvfb)}"
}

# start_devserver [options...]: the development mail server on a free port; sets $port.
start_devserver() {
  # $build: set by the test that sources this file.
  # shellcheck disable=SC2154
  "$build/bin/mivra-devserver" --port 0 "$@" >"$tmp/devserver.port" 2>"$tmp/devserver.log" &
  devserver_pid=$!
  for _ in $(seq 50); do [ -s "$tmp/devserver.port" ] && break; sleep 0.1; done
  port=$(head -1 "$tmp/devserver.port")
  [ -n "$port" ] || fail "mivra-devserver did not start"
}

# new_profile: a home of Mivra's own under $tmp/profile, whose settings point
# at the development server.
new_profile() {
  profile=$tmp/profile
  mkdir -p "$profile/.local/share/Mivra"
  printf '{"port":"%s","protocol":"http","url3":"127.0.0.1"}' "$port" >"$profile/.local/share/Mivra/settings.json"
}

# start_mivra: starts Mivra in the profile; its standard error goes to $err.
run=0
start_mivra() {
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  HOME="$profile" "$build/bin/Mivra" 2>"$err" &
  pid=$!
}

# wait_line <text> [count] [seconds]: until standard error holds <count> lines containing <text>.
wait_line() {
  local text=$1 count=${2:-1} seconds=${3:-30}
  for _ in $(seq $((seconds * 10))); do
    [ "$(grep -c -F -- "$text" "$err")" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "Mivra ended while waiting for: $text"
    sleep 0.1
  done
  fail "no line '$text' (x$count) within ${seconds}s"
}

# mivra_window: waits until Mivra's window is shown at its full size; sets $win.
# (Qt gives the window a new native window when the web view first appears:
# look again after that.)
mivra_window() {
  wait_window "Mivra's window" --name '^Mivra( - [0-9]+ .*)?$'
  sleep 0.8  # the reveal: 100 ms delay, 300 ms animation
  wait_window "Mivra's window" --name '^Mivra( - [0-9]+ .*)?$'
  win=$found
  xdotool windowfocus --sync "$win"
}

# pixel_at <x> <y>: sets $pixel to the colour ("r,g,b") of that point of
# Mivra's window; false when the window cannot be read.
pixel_at() {
  local r g b
  xwd -silent -id "$win" >"$tmp/probe.xwd" 2>/dev/null || return 1
  read -r r g b < <(python3 "$(dirname "${BASH_SOURCE[0]}")/pixel.py" "$tmp/probe.xwd" "$1" "$2")
  pixel=$r,$g,$b
}

# wait_drawn <x> <y> [seconds]: until the pixel at that point of Mivra's window is
# drawn (neither white nor black), e.g. the logo of the login screens.
wait_drawn() {
  local x=$1 y=$2 seconds=${3:-30}
  for _ in $(seq $((seconds * 5))); do
    pixel_at "$x" "$y" && [ "$pixel" != 255,255,255 ] && [ "$pixel" != 0,0,0 ] && return 0
    sleep 0.2
  done
  fail "nothing drawn at $x,$y within ${seconds}s"
}

# mailbox_drawn: until the development server's mailbox page is on the screen,
# not only loaded (its purple header shows), so that clicks reach its links.
mailbox_drawn() {
  for _ in $(seq 100); do
    pixel_at 20 20 && [ "$pixel" = 103,58,183 ] && return 0
    sleep 0.2
  done
  fail "the mailbox page is not drawn (pixel ${pixel:-unreadable})"
}

# login_screen: waits until Mivra shows a login screen (its logo is drawn).
login_screen() {
  mivra_window
  wait_drawn 100 60
}

# wait_window <what> <xdotool search arguments...>: sets $found to the id of the
# first visible window that those arguments find, waiting up to 10 s. Call it
# as a command, not in $(...): there a failure would end only the subshell, and
# the test would go on with the failure's text for a window id.
wait_window() {
  local what=$1 w
  shift
  found=
  for _ in $(seq 100); do
    found=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -1)
    [ -n "$found" ] && return 0
    sleep 0.1
  done
  for w in $(xdotool search --onlyvisible --class . 2>/dev/null); do xprop -id "$w" WM_NAME; done
  fail "no $what (the visible windows' titles are above)"
}

# window_named <title>: the window with that exact title (its ICCCM WM_NAME,
# which is what xdotool reads).
window_named() { wait_window "window titled $1" --name "^$1\$"; }

# submit_sign_in <account> <password>: types them into the account-entry form
# and sends it.
submit_sign_in() {
  type_text "$1"
  keys Tab
  type_text "$2"
  keys Return
}

# sign_in [account] [password]: types them into the account-entry form (the
# demo account by default) and waits until the mailbox is on the screen.
# Its arguments are optional: a call without them is no mistake.
# shellcheck disable=SC2120
sign_in() {
  submit_sign_in "${1:-demo@mivra.test}" "${2:-mivra-demo}"
  wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
  mivra_window
  mailbox_drawn
}

# save_as <path> [replace]: answers the save dialog, once it shows, with <path>
# (with replace: also yes to the box that asks whether to replace the file
# there) and waits until Mivra has taken it.
save_as() {
  local before
  before=$(grep -c -F "用户选择的保存路径: $1" "$err")
  window_named 保存文件
  xdotool windowfocus --sync "$found"
  keys ctrl+a
  type_text "$1"
  keys Return
  if [ "${2:-}" = replace ]; then
    # "… already exists. Do you want to replace it?", a box of the same title.
    for _ in $(seq 50); do
      [ "$(xdotool search --onlyvisible --name '^保存文件$' 2>/dev/null | wc -l)" -ge 2 ] && break
      sleep 0.1
    done
    sleep 0.2
    keys alt+y
  fi
  wait_line "用户选择的保存路径: $1" $((before + 1))
}

# click <x> <y>: a left click at that point of Mivra's window.
click() {
  xdotool mousemove --window "$win" "$1" "$2" click 1
}

# keys <key...>: key presses to the focused window.
keys() {
  xdotool key --delay 60 "$@"
}

# type_text <text>: typed in any language (xdotool reads its argument in the
# C library's character encoding, and types nothing from the first non-ASCII
# character on under C or POSIX).
type_text() {
  LC_ALL=C.UTF-8 xdotool type --delay 30 -- "$1" || fail "xdotool could not type: $1"
}

# wait_exit <seconds>: until Mivra has ended; sets $status.
wait_exit() {
  for _ in $(seq $(($1 * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Mivra did not end"
  status=0
  wait "$pid" || status=$?
  pid=
}

# fresh_mailbox: (with $account and $mailbox, the mailbox's load line) a new
# session: back to the login screen, and one key signs in with the saved
# account (each mailbox renews its session once a minute).
fresh_mailbox() {
  local loads
  mivra_window
  keys ctrl+shift+l
  # $account and $mailbox: set by the test that sources this file.
  # shellcheck disable=SC2154
  wait_text "登录$account"
  # shellcheck disable=SC2154
  loads=$(grep -c -F -- "$mailbox" "$err")
  keys Return
  wait_line "$mailbox" $((loads + 1))
  mivra_window
  mailbox_drawn
}

# renewed <what> <keys|click X Y|wait>: (with screen_reader, $account and
# $mailbox) after the server ended every session, what the user or the page
# does ends this one without the user asking: one new sign-in, silently, and
# the mailbox back; never the login screen.
renewed() {
  local what=$1 posts renewals signouts
  shift
  posts=$(requests "POST /app/login.php")
  renewals=$(grep -c -F "已重新登录" "$err")
  signouts=$(grep -c -F "已退出登录" "$err")
  control expire
  case $1 in
    keys) shift; keys "$@" ;;
    click) click "$2" "$3" ;;
    wait) ;;
  esac
  wait_line "已重新登录" $((renewals + 1))
  wait_after "已重新登录" "$mailbox"
  [ "$(requests "POST /app/login.php")" = $((posts + 1)) ] || fail "$what: not exactly one new sign-in"
  [ "$(grep -c -F "已退出登录" "$err")" = "$signouts" ] || fail "$what: taken for a sign-out"
  wait_text "收件箱 · $account"
  echo "ended, not asked for, renewed: $what"
}
