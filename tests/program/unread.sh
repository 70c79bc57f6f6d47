#!/usr/bin/env bash
# The unread count, the real Mivra against the development server on the
# test's own D-Bus: new mail raises the count in the page's title, which the
# window's title and the launcher's badge (com.canonical.Unity.LauncherEntry)
# carry; a mail opened lowers it; a page without a count shows none.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
: "${DBUS_SESSION_BUS_ADDRESS:?needs a D-Bus session (scripts/test runs the tests in one)}"

start_devserver --poll-seconds 1
new_profile
dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" >"$tmp/launcher.log" 2>&1 &
start_mivra
login_screen
sign_in
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
grep -q "未读邮件: " "$err" && fail "a count was shown with no unread mail"

# titled <title>: until Mivra's window has that title.
titled() { wait_window "a window titled $1" --name "^$1\$"; }

control "newmail?count=3"
wait_line "未读邮件: 3"
titled "Mivra - 3 封未读邮件"
for _ in $(seq 50); do grep -q "int64 3" "$tmp/launcher.log" && break; sleep 0.1; done
grep -q "string \"application://io.github.mivra.Mivra.desktop\"" "$tmp/launcher.log" ||
  fail "no launcher signal for Mivra's desktop file: $(cat "$tmp/launcher.log")"
grep -q "int64 3" "$tmp/launcher.log" || fail "the launcher was not given the count 3"
echo "new mail: the count in the window's title and on the launcher"

# A mail opened: its page names no count (nothing shown); back in the
# mailbox, one fewer.
mivra_window
click 200 420
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1"
titled Mivra
grep -q "boolean false" "$tmp/launcher.log" || fail "the launcher's badge was not hidden"
keys alt+Left
wait_line "未读邮件: 2"
titled "Mivra - 2 封未读邮件"
echo "a mail read: the count goes down"
keys ctrl+q
wait_exit 20
echo PASS
