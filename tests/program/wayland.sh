#!/usr/bin/env bash
# Mivra on Wayland, under a Weston without a screen: the window is made once
# for the whole run (one xdg toplevel through the sign-in, read from the
# Wayland protocol log), the reveal asks nothing Wayland cannot do (no opacity
# warnings), and a second start hands its activation token to the first.
# The sign-in is pressed as a screen reader presses it (AT-SPI): Weston takes
# no input from outside.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

account=demo@mivra.test
password='wl-Pa55'
start_devserver --account "$account" --password "$password" --quiet
new_profile
# First, on X: the account and its password are saved.
start_mivra
login_screen
sign_in "$account" "$password"
keys ctrl+q
wait_exit 20

runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=mivra-test --idle-time=0 \
  --width=1280 --height=1024 >"$tmp/weston.log" 2>&1 &
for _ in $(seq 50); do [ -S "$runtime/mivra-test" ] && break; sleep 0.1; done
[ -S "$runtime/mivra-test" ] || fail "weston did not start: $(cat "$tmp/weston.log")"
trap 'rm -rf "$runtime"; cleanup' EXIT

# wayland_mivra [VAR=value...]: Mivra on the Wayland display, its console and
# its protocol log in $err.
wayland_mivra() {
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  env HOME="$profile" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=mivra-test QT_QPA_PLATFORM=wayland \
    WAYLAND_DEBUG=client "$@" "$build/bin/Mivra" 2>"$err" &
  pid=$!
}

wayland_mivra
first=$pid
first_err=$err
for _ in $(seq 100); do "${client[@]}" press "登录$account" && break; sleep 0.2; done
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
sleep 1
toplevels=$(grep -c -E -- "-> xdg_surface@[0-9]+\.get_toplevel\(" "$err")
[ "$toplevels" = 1 ] || fail "$toplevels xdg toplevels through the sign-in, not one"
grep -q "does not support setting window opacity" "$err" && fail "the reveal asked Wayland for opacity"
echo "one toplevel through the sign-in, no opacity warnings"

# A second start, given an activation token by its launcher, hands it over.
status=0
wayland_mivra XDG_ACTIVATION_TOKEN=launcher-token
wait_exit 10
[ "$status" = 0 ] || fail "the second start ended with $status"
grep -q "Mivra 已在运行: 已显示它的窗口" "$err" || fail "the second start did not say where it went: $(grep -v '^\[' "$err")"
grep -q "显示窗口: Wayland 激活令牌有" "$first_err" || fail "the first copy did not get the token"
# With xdg-activation (Weston 11 and later, GNOME, KDE, sway) the first
# activates with it; Weston 10 has no such protocol, and the second then says
# so instead of claiming the window came forward.
if grep -q -E "xdg_activation_v1" "$first_err"; then
  grep -q -E -- '-> xdg_activation_v1@[0-9]+\.activate\("launcher-token"' "$first_err" ||
    fail "the first copy did not activate with the token"
  echo "a second start activates the first with its token"
else
  grep -q "窗口系统没有把它切换到前台" "$err" || fail "the second start claimed an activation that cannot happen"
  echo "a second start hands over its token (this compositor cannot activate)"
fi
kill "$first"
echo PASS
