#!/usr/bin/env bash
# The real Mivra against the development mail server, driven from outside as a
# user would: keyboard and mouse through xdotool, the debug console, the files.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

account=wang+news@mivra.test  # a "+" that the server must read as "+"
password='e2e-Pa55 word'
# The session in a cookie, as many web-mail servers keep it: attachment links
# name no file, and the download carries the page's cookie.
start_devserver --account "$account" --password "$password" --token-log "$tmp/tokens" --quiet --cookie-session
new_profile
stand_in_browser
mailbox="onLoadStop: http://127.0.0.1:$port/src/boxList.php?ClientToken=******&username=$account"

# First start: the account-entry form, with the account field focused.
start_mivra
login_screen
submit_sign_in "$account" "$password"
wait_line "$mailbox"
mivra_window
mailbox_drawn
echo "signed in"

# saved <expected file> <saved file>: until the download has written it byte
# for byte; then closes the success dialog.
saved() {
  for _ in $(seq 100); do cmp -s "$1" "$2" && break; sleep 0.1; done
  cmp -s "$1" "$2" || fail "$2 differs from $1"
  xdotool windowfocus --sync "$win"
  sleep 0.3
  keys Return  # 确定
  sleep 0.5
}

# An attachment whose link names no file: the save dialog proposes the server's
# Chinese name (RFC 5987); the file lands where the user typed, byte for byte.
click 200 108
wait_line "下载文件名: 年度报告.txt"
save_as "$tmp/saved/report.txt"
wait_line "下载进度: 100%"
"$build/bin/mivra-devserver" --dump 1 >"$tmp/expected.txt"
saved "$tmp/expected.txt" "$tmp/saved/report.txt"
echo "attachment saved"

# A name in GB18030 (RFC 2047), as Chinese mail programs write it.
click 200 388
wait_line "下载文件名: 会议纪要.txt"
save_as "$tmp/saved/minutes.txt"
"$build/bin/mivra-devserver" --dump 12 >"$tmp/expected.txt"
saved "$tmp/expected.txt" "$tmp/saved/minutes.txt"
echo "a GB18030 name"

# "Download all as zip" is a posted form: saved from the engine's own
# download, never fetched again with GET, byte for byte what the form answers.
click 200 428
wait_line "下载文件名: mails.zip"
save_as "$tmp/saved/mails.zip"
"$build/bin/mivra-devserver" --dump zip >"$tmp/expected.zip"
saved "$tmp/expected.zip" "$tmp/saved/mails.zip"
echo "posted form's zip saved"

# The page's console reaches the debug console, its address masked.
wait_line "网页控制台: 信息 收件箱已打开: http://127.0.0.1:$port/src/boxList.php?ClientToken=******&username=$account ("

# A link to another site opens in the system's browser (a stand-in here); the
# mailbox stays.
sleep 0.5
click 200 660
for _ in $(seq 100); do [ -s "$tmp/browser.log" ] && break; sleep 0.1; done
[ "$(cat "$tmp/browser.log" 2>/dev/null)" = "http://localhost:$port/outside" ] || fail "the browser was not asked for the other site"
grep -q "onLoadStart: http://localhost" "$err" && fail "the other site loaded inside the mailbox"
echo "other site in the browser"

# Back: web history first, then press twice to quit.
sleep 0.5
click 200 500
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1"
keys alt+Left
wait_line "$mailbox" 2
keys alt+Left
sleep 0.3
keys alt+Left
wait_exit 10
[ "$status" = 0 ] || fail "exit status $status after the press-again quit"
echo "back and quit"

# Second start: the saved-account form signs in with one key.
start_mivra
login_screen
keys Return
wait_line "$mailbox"
keys ctrl+q
wait_exit 10
[ "$status" = 0 ] || fail "exit status $status after Ctrl+Q"
echo "remembered account"

# No console line and no file of the profile holds the password or a token.
[ "$(wc -l <"$tmp/tokens")" -ge 2 ] || fail "the server issued fewer than two tokens"
secrets=("$password")
while read -r token; do secrets+=("$token"); done <"$tmp/tokens"
for secret in "${secrets[@]}"; do
  grep -rlF -- "$secret" "$tmp"/mivra.*.err "$profile" && fail "a secret stands in the clear in the files above"
done
echo PASS
