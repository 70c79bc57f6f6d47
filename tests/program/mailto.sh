#!/usr/bin/env bash
# Mivra as the desktop's mail program, the real Mivra against the development
# server: a mail link in a mail leads to a new mail in the mailbox (never to
# the system's mail program), once the page's own offer to open mail links
# was allowed; `Mivra mailto:…` hands the address to the running Mivra, or
# starts it, signs in with the saved account and writes the mail, or keeps
# the address until the user has signed in; the spell checker marks a
# misspelled English word and offers what it knows. What the screen says is
# read as a screen reader reads it (AT-SPI).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

start_devserver --poll-seconds 60
new_profile
compose="onLoadStop: http://127.0.0.1:$port/src/compose.php?mailto="
start_mivra
login_screen
sign_in

# second_mail: opens the mail that holds mail links.
second_mail() {
  mivra_window
  click 200 460
  wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=2"
  sleep 0.5
}
# back_to_mailbox: one step back, to the mailbox.
back_to_mailbox() {
  local loads
  loads=$(grep -c "onLoadStop: http://127.0.0.1:$port/src/boxList.php" "$err")
  mivra_window
  keys alt+Left
  wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php" $((loads + 1))
  mailbox_drawn
}

# No offer from the page yet, and the server is no web-mail that Mivra
# knows: the address is copied and a notice says so.
second_mail
click 200 440
wait_text "无法直接写信给 li.hua@mivra.test，地址已复制"
grep -q "在系统中打开: mailto:" "$err" && fail "the mail link went to the system's mail program"
echo "a mail link with no way to the compose page: a notice, the address copied"

# The page offers to open mail links: asked once, allowed.
back_to_mailbox
click 760 653
wait_text "允许 127.0.0.1 打开邮件链接（mailto）吗？"
"${client[@]}" press 允许 || fail "no 允许 on the question"
wait_line "邮件链接: 已允许"
# (The settings file is rewritten off the window's thread, a moment later.)
kept='"mailtoHandler":"{\"account\":\"demo@mivra.test\",\"allowed\":true'
for _ in $(seq 50); do grep -qF "$kept" "$profile/.local/share/Mivra/settings.json" && break; sleep 0.1; done
grep -qF "$kept" "$profile/.local/share/Mivra/settings.json" ||
  fail "the answer is not kept: $(cat "$profile/.local/share/Mivra/settings.json")"
click 760 653
sleep 1
[ "$(grep -c "网页请求打开邮件链接" "$err")" = 1 ] || fail "asked again"
echo "the page's offer: asked once, allowed and kept"

# A mail link with recipients, a copy, a subject and a body: the compose page.
second_mail
click 200 480
wait_line "$compose"
wait_text "写给：li.hua@mivra.test, wang@mivra.test；抄送：zhao@mivra.test；主题：回复：周末聚餐"
echo "a mail link in a mail: the compose page with its fields"

# An address with control characters in it (a NUL, an escape sequence, an
# end of line with a line of Mivra's after it): the console lines that name it
# carry them as escapes, never raw.
loads=$(grep -c -F "$compose" "$err")
HOME="$profile" "$build/bin/Mivra" 'mailto:ctl%00%1B%5B2J@mivra.test%0A已退出登录?subject=%07' 2>"$tmp/second.err" ||
  fail "the second start failed: $(cat "$tmp/second.err")"
wait_line "$compose" $((loads + 1))
wait_line 'ctl\x00\x1b[2J@mivra.test\n已退出登录'
grep -a -e "ctl" "$err" "$tmp/second.err" | LC_ALL=C grep -q -a -P '[\x00-\x08\x0b-\x1f\x7f]' &&
  fail "a console line carries a control character raw: $(grep -a ctl "$err" | od -c | head -20)"
grep -q -x "已退出登录" "$err" && fail "the address forged a console line"
echo "an address with control characters: escaped on the console"

# Mivra mailto:… while Mivra runs: handed over, the compose page comes.
loads=$(grep -c -F "$compose" "$err")
HOME="$profile" "$build/bin/Mivra" 'mailto:chen@mivra.test?subject=%E4%BD%A0%E5%A5%BD' 2>"$tmp/second.err" ||
  fail "the second start failed: $(cat "$tmp/second.err")"
wait_line "$compose" $((loads + 1))
wait_text "写给：chen@mivra.test；抄送：；主题：你好"
echo "Mivra mailto: while it runs: the compose page"

# misspelled_word_corrected: in the mail being written, the spell checker
# marks a misspelled English word, and its menu offers what it knows; the
# first suggestion taken replaces the word.
misspelled_word_corrected() {
  local asked
  mivra_window
  sleep 1
  asked=$(grep -c "拼写建议: " "$err")
  type_text "I havv "
  sleep 2
  xdotool mousemove --window "$win" 52 312 click 3
  wait_line "拼写建议: " $((asked + 1))
  grep -q "拼写建议: 0 个" "$err" && fail "no suggestion for a misspelled word"
  sleep 0.5
  keys Down Return  # the first suggestion
  wait_text "I have "
}
misspelled_word_corrected
echo "a misspelled word: marked, its first suggestion taken from the menu"

# Not running, with the saved account: it starts, signs in, writes the mail.
# (The mail being written asks before it is left.)
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_text "要离开此页面吗？"
"${client[@]}" press 离开 || fail "no 离开 on the question"
wait_exit 20
# This start's environment names a dictionary folder of the system's that
# holds none (as Debian's /etc/environment.d does): Mivra's own is used.
run=$((run + 1))
err=$tmp/mivra.$run.err
mkdir -p "$tmp/hunspell-bdic"
HOME="$profile" QTWEBENGINE_DICTIONARIES_PATH="$tmp/hunspell-bdic/" "$build/bin/Mivra" 'mailto:zhou@mivra.test?subject=start' \
  2>"$err" &
pid=$!
wait_line "写邮件: 自动登录"
wait_line "$compose"
wait_text "写给：zhou@mivra.test；抄送：；主题：start"
echo "Mivra mailto: not running, with a saved account: signed in, the compose page"
misspelled_word_corrected
grep -q -x -F "拼写检查词典: $build/bin/qtwebengine_dictionaries/en_US.bdic" "$err" ||
  fail "the spell checker does not use Mivra's dictionary: $(grep -F "拼写检查词典" "$err")"
echo "QTWEBENGINE_DICTIONARIES_PATH names an empty folder: the spell checker's suggestions all the same"
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_text "要离开此页面吗？"
"${client[@]}" press 离开 || fail "no 离开 on the question"
wait_exit 20
# The system's folder itself, as Debian's file names it (whatever it holds
# on this machine): Mivra's own dictionary all the same.
run=$((run + 1))
err=$tmp/mivra.$run.err
HOME="$profile" QTWEBENGINE_DICTIONARIES_PATH=/usr/share/hunspell-bdic/ "$build/bin/Mivra" 2>"$err" &
pid=$!
wait_line "拼写检查词典: "
grep -q -x -F "拼写检查词典: $build/bin/qtwebengine_dictionaries/en_US.bdic" "$err" ||
  fail "with the system's folder named, the spell checker: $(grep -F "拼写检查词典" "$err")"
kill "$pid"
wait_exit 20
echo "QTWEBENGINE_DICTIONARIES_PATH names the system's folder: Mivra's own dictionary"

# Not running, no saved account: the address waits for the user's sign-in.
# This account says no to the page's offer: its mail links lead nowhere.
new_profile
run=$((run + 1))
err=$tmp/mivra.$run.err
HOME="$profile" "$build/bin/Mivra" 'mailto:sun@mivra.test' 2>"$err" &
pid=$!
login_screen
wait_line "写邮件: 登录后写"
sign_in
wait_text "无法直接写信给 sun@mivra.test，地址已复制"
click 760 653
wait_text "允许 127.0.0.1 打开邮件链接（mailto）吗？"
"${client[@]}" press 不允许 || fail "no 不允许 on the question"
wait_line "邮件链接: 不允许"
second_mail
click 200 440
wait_text "无法直接写信给 li.hua@mivra.test，地址已复制"
[ "$(grep -c -F "$compose" "$err")" = 0 ] || fail "a compose page that was not allowed"
echo "Mivra mailto: not running, no saved account: kept until the sign-in; the offer refused"

xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
echo PASS
