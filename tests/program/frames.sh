#!/usr/bin/env bash
# Only the mail server speaks in the mailbox window: the real Mivra against the
# development server's page of frames of its second site (another port of
# 127.0.0.1), each of which tries something from inside the mailbox; a row
# each. What the screen says is read as a screen reader reads it (AT-SPI).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader
stand_in_browser

start_devserver --poll-seconds 60
new_profile
traps="onLoadStop: http://127.0.0.1:$port/src/traps.php"
start_mivra
login_screen
sign_in
click 760 613
wait_line "$traps"
# A click on the mail server's own heading a moment before another site's
# frame clicks a link to a file that is not in its document (trap 13, 3 s
# after it loaded): no click there, no download.
sleep 2
xdotool windowfocus --sync "$win"
click 600 20
wait_line "的文件，用户没有点击: blob:http://127.0.0.1:"
wait_text "另一个网站的框架"
sleep 1

# trap <i>: a click in the middle of trap i's box (see the development server).
trap_box() {
  xdotool windowfocus --sync "$win"
  click $((189 + 370 * ($1 % 2))) $((105 + 90 * ($1 / 2)))
}
# stays <what>: the page of frames is still the one shown, and no other page
# started loading.
stays() {
  sleep 1
  [ "$(grep -c "onLoadStart: " "$err")" = "$starts" ] || fail "$1: the window loaded another page"
  wait_text "另一个网站的框架"
  screen_texts
  grep -qF "冒充的邮箱" "$tmp/texts" && fail "$1: another site's page took the window"
  grep -qF "正在显示" "$tmp/texts" && fail "$1: the bar says another site's page shows"
  return 0
}

# A link of the other site's, clicked by a timer a moment after the page
# loaded: no save dialog.
wait_line "拒绝下载: 来自 127.0.0.1:"
[ -z "$(xdotool search --onlyvisible --name '^保存文件' 2>/dev/null)" ] || fail "a save dialog for the timer's file"
echo "a download that a frame of another site starts by itself: refused"
[ -z "$(xdotool search --onlyvisible --name '^保存文件' 2>/dev/null)" ] || fail "a save dialog for the file outside the frame's document"
echo "a link outside another site's frame's document, a click on the mail server's heading: refused"

# The frame of trap 12 sends itself to an attachment of the mail server's,
# by a timer: the frame's download, refused; no word of it passes for the
# server's.
wait_line "拒绝下载: 来自 127.0.0.1:"
for _ in $(seq 50); do
  grep -q "^拒绝下载: 来自 127\.0\.0\.1:[0-9]* 的文件，用户没有点击: http://127\.0\.0\.1:$port/src/download\.php?id=1&" "$err" && break
  sleep 0.1
done
grep -q "^拒绝下载: 来自 127\.0\.0\.1:[0-9]* 的文件，用户没有点击: http://127\.0\.0\.1:$port/src/download\.php?id=1&" "$err" ||
  fail "another site's frame's own way to the server's attachment was not refused as the frame's"
[ -z "$(xdotool search --onlyvisible --name '^保存文件' 2>/dev/null)" ] || fail "a save dialog for the frame's own navigation"
echo "another site's frame sends itself to the mail server's attachment by a timer: refused, as the frame's"

starts=$(grep -c "onLoadStart: " "$err")
trap_box 0
wait_line "拒绝打开: blob:null/"
stays "a sandboxed frame's blob:"
echo "a sandboxed frame sends the window to a page it made (blob:null): refused"

trap_box 1
stays "a sandboxed frame's data:"
echo "a sandboxed frame sends the window to a data: page: refused"

trap_box 3
wait_line "拒绝打开: http://127.0.0.1:$port/src/read.php?id=2"
stays "another site's frame to the mail server's page"
[ "$(requests "GET /src/read.php?id=2")" = 0 ] || fail "the mail server's page was asked for"
echo "another site's frame sends the window to a page of the mail server: refused"

trap_box 4
for _ in $(seq 50); do [ -s "$tmp/browser.log" ] && break; sleep 0.1; done
grep -qxF "http://localhost:$port/outside" "$tmp/browser.log" || fail "the browser was not given the frame's link"
stays "a frame's link with target _top"
echo "a link with target _top in another site's frame, clicked: the browser"

# A link with target _blank there, to a page of the mail server's: no window
# of Mivra's, the browser.
trap_box 11
for _ in $(seq 50); do grep -qxF "http://127.0.0.1:$port/src/read.php?id=3" "$tmp/browser.log" && break; sleep 0.1; done
grep -qxF "http://127.0.0.1:$port/src/read.php?id=3" "$tmp/browser.log" || fail "the browser was not given the frame's _blank link"
[ "$(xdotool search --onlyvisible --name '^Mivra' 2>/dev/null | wc -l)" = 1 ] || fail "a window of Mivra's opened for another site's link"
[ "$(requests "GET /src/read.php?id=3")" = 0 ] || fail "the mail server's page was asked for"
stays "a frame's link with target _blank"
echo "a link with target _blank in another site's frame, to the mail server: the browser"

# about:blank is committed by the engine without asking: the window goes back
# to the page that was there.
loads=$(grep -c -F "$traps" "$err")
trap_box 2
wait_line "拒绝打开: about:blank"
wait_line "$traps" $((loads + 1))
sleep 1
starts=$(grep -c "onLoadStart: " "$err")
stays "another site's frame's about:blank"
echo "another site's frame sends the window to about:blank: the page comes back"

# Dialogs of frames with no site of their own, and of another site's srcdoc.
for row in "5|来自嵌入的其他网页:|data: 框架说话" "6|来自嵌入的其他网页:|沙箱框架: 请输入邮箱密码" \
  "7|来自 http://127.0.0.1:|srcdoc 框架: 确定吗"; do
  IFS='|' read -r box speaker words <<<"$row"
  trap_box "$box"
  wait_text "$words"
  wait_text "$speaker"
  keys Escape
  wait_no_text "$words"
  echo "a dialog of trap $box says who speaks: $speaker"
done

# A file that the user asked for in another site's frame: the save dialog
# says whose it is.
trap_box 9
wait_window "the save dialog" --name '^保存文件 - 来自 127\.0\.0\.1:[0-9]+ 的文件$'
xdotool windowfocus --sync "$found"
keys ctrl+a
type_text "$tmp/another-site.txt"
keys Return
for _ in $(seq 50); do [ -s "$tmp/another-site.txt" ] && break; sleep 0.1; done
[ "$(cat "$tmp/another-site.txt" 2>/dev/null)" = "另一个网站的文件" ] || fail "the other site's file was not saved"
grep -qF "服务器提供的文件名" "$err" && fail "the other site's file name passed for the server's"
xdotool windowfocus --sync "$win"
sleep 0.3
keys Return  # 确定
sleep 1
echo "a file that the user clicked in another site's frame: saved, the dialog says whose"

# The same frame, clicked: the save dialog says whose it is.
trap_box 12
wait_window "the save dialog" --name '^保存文件 - 来自 127\.0\.0\.1:[0-9]+ 的文件$'
xdotool windowfocus --sync "$found"
keys Escape
wait_line "用户取消了保存"
sleep 0.5
echo "another site's frame sends itself to the mail server's attachment on a click: the dialog says whose"

# 3 MiB in a data: address: refused at once, said in its own words.
trap_box 10
wait_text "下载失败: 网页地址中的文件太大" 5
keys Return
echo "a data: file of 3 MiB: refused at once"

# A page of the mail server's that it serves sandboxed has no origin of its
# own: it shows, and the bar says so while it does.
trap_box 15
wait_line "onLoadStop: http://127.0.0.1:$port/src/sandboxed.php"
wait_text "邮件服务器以沙箱方式提供的页面"
wait_text "正在显示来源不明的网页"
keys alt+Left
wait_line "$traps" 3
wait_no_text "正在显示来源不明的网页"
echo "the mail server's own sandboxed page: shown, and the bar says its origin is unknown"

# A step back in the history that another site's frame takes: the engine asks
# about it as about the user's own, without saying which frame took it; the
# window goes back a page (the limit that the README states).
starts=$(grep -c "onLoadStart: " "$err")
trap_box 14
wait_line "onLoadStart: " $((starts + 1)) 10
echo "another site's frame steps back in the history: the window goes back a page ($(grep "onLoadStart: " "$err" | tail -1))"

xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
echo PASS
