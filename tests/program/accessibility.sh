#!/usr/bin/env bash
# Mivra read by a screen reader's client over the accessibility bus (AT-SPI):
# it survives being read from its first moment, its controls have Chinese
# names, its messages are alerts, the mailbox page's text can be read, and
# so can its right-click menu, whose items the reader chooses; the tray's
# menu is read and chosen from through the tray host's menu made from it
# (tests/support/desktop_services.py).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

start_devserver --quiet
new_profile
start_mivra
login_screen

# A client that counted the sign-in screen's scroll area's children while its
# scroll bars showed, and asks for the last one after they hid.
"${client[@]}" race "$win" 400x300 1152x922 >/dev/null || fail "the reading client failed"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "Mivra died when asked for a child that had gone"
echo "a stale child index"

# controls_are <expected lines>: until the showing controls, role and name,
# are these (at most five seconds).
controls_are() {
  local found
  for _ in $(seq 25); do
    found=$("${client[@]}" controls)
    [ "$found" = "$1" ] && return 0
    sleep 0.2
  done
  fail "the controls read: $(printf '\n%s' "$found")"
}
login_controls="text	账号
password text	密码
push button	显示密码
push button	登录
push button	手动设置"
xdotool windowsize "$win" 1152 922
controls_are "$login_controls"
keys Return  # nothing typed: the message is an alert (shown for a second)
alerted=
for _ in $(seq 8); do
  "${client[@]}" controls | grep -qx "alert	您还没有输入账号。" && { alerted=1; break; }
  sleep 0.1
done
[ -n "$alerted" ] || fail "the message is not an alert"
sleep 1
keys Tab Tab Tab Tab Return  # 手动设置
controls_are "combo box	http	协议
text	端口	端口
text	域名或IP（可选）
text	账号
password text	密码
push button	显示密码
push button	返回
push button	保存"
keys Escape
controls_are "$login_controls"
echo "named controls"

type_text demo@mivra.test
keys Tab
type_text mivra-demo
keys Return
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
for _ in $(seq 50); do "${client[@]}" find "收件箱" && break; sleep 0.2; done
"${client[@]}" find "收件箱" || fail "the mailbox's text cannot be read"
"${client[@]}" find "年度报告.txt" || fail "the mailbox's links cannot be read"
echo "the mailbox's text"

# menu_is <expected lines>: until the showing menus and their items, role and
# name (and "checked"), are these (at most five seconds).
menu_is() {
  local found
  for _ in $(seq 25); do
    found=$("${client[@]}" menu)
    [ "$found" = "$1" ] && return 0
    sleep 0.2
  done
  fail "the menus read: $(printf '\n%s' "$found")"
}
# mailbox_loads: how many times the mailbox has loaded.
mailbox_loads() { grep -c "onLoadStop: http://127.0.0.1:$port/src/boxList.php" "$err"; }
page_menu="popup menu	
menu item	后退
menu item	前进
menu item	重新加载
menu item	返回登录
menu item	设为默认邮件程序
menu item	检查元素"
link_menu="popup menu	
menu item	复制链接地址
menu item	返回登录
menu item	设为默认邮件程序
menu item	检查元素"
# The right-click menu from the keyboard (Shift+F10), on the page: read
# with its items' names; 重新加载 chosen through the reader reloads the
# mailbox, and the menu closes.
mivra_window
mailbox_drawn
keys shift+F10
menu_is "$page_menu"
loads=$(mailbox_loads)
"${client[@]}" choose 重新加载 || fail "no 重新加载 to choose in the menu"
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php" $((loads + 1))
menu_is ""
echo "the right-click menu from Shift+F10: read, 重新加载 chosen through the reader"
# The Menu key opens it too, read again whole (the application's own items
# are read in every menu, not only the first); Escape closes it.
mivra_window
mailbox_drawn
keys Menu
menu_is "$page_menu"
keys Escape
menu_is ""
echo "the right-click menu from the Menu key: read"
# With the mouse, on a mail's row (a link): 设为默认邮件程序 chosen through
# the reader makes Mivra the desktop's mail program.
xdotool mousemove --window "$win" 200 400 click 3
menu_is "$link_menu"
"${client[@]}" choose 设为默认邮件程序 || fail "no 设为默认邮件程序 to choose in the menu"
wait_line "已设为默认邮件程序: $profile/.config/mimeapps.list"
grep -qx "x-scheme-handler/mailto=io.github.mivra.Mivra.desktop;" "$profile/.config/mimeapps.list" ||
  fail "mimeapps.list does not name Mivra: $(cat "$profile/.config/mimeapps.list")"
menu_is ""
echo "the right-click menu from the mouse: read, 设为默认邮件程序 chosen through the reader"
keys ctrl+q
wait_exit 20

# Twenty starts, each read as a whole every few milliseconds from its first
# moment until the remembered account has signed in and the mailbox is there.
for start in $(seq 20); do
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  "${client[@]}" poll --until "$err:onLoadStop: http://127.0.0.1:$port/src/boxList.php" --press "登录" \
    --log "$err" -- env HOME="$profile" "$build/bin/Mivra" >"$tmp/poll" ||
    fail "start $start: $(cat "$tmp/poll")"
done
echo "twenty starts read from their first moment"

# The tray's menu, as a screen reader reads the tray host's menu made from
# it: each item's role, Chinese name and state (设为默认邮件程序 checked as
# chosen above); 登录系统时启动 chosen there writes the autostart entry.
start_tray_host
export LC_ALL=C.UTF-8  # (gdbus prints Chinese only in a UTF-8 locale)
new_profile
start_mivra
login_screen
sign_in
tray_item
# tray_menu_is <expected lines>: until the tray host reads these (at most five seconds).
tray_menu_is() {
  local found
  for _ in $(seq 25); do
    found=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
      --method org.mivra.TestTray.Menu "$item" | /usr/bin/python3 -c 'import ast, sys; print(ast.literal_eval(sys.stdin.read())[0])')
    [ "$found" = "$1" ] && return 0
    sleep 0.2
  done
  fail "the tray's menu reads: $(printf '\n%s' "$found")"
}
tray_menu="menu item	打开 Mivra
check menu item	关闭窗口后在后台运行	checked
check menu item	新邮件通知	checked
check menu item	登录系统时启动
check menu item	设为默认邮件程序	checked	disabled
menu item	退出"
tray_menu_is "$tray_menu"
gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.mivra.TestTray.Choose "$item" 登录系统时启动 | grep -qF "(true,)" || fail "no 登录系统时启动 to choose"
entry=$profile/.config/autostart/io.github.mivra.Mivra.desktop
for _ in $(seq 30); do [ -f "$entry" ] && break; sleep 0.1; done
[ -f "$entry" ] || fail "choosing 登录系统时启动 in the tray's menu wrote no autostart entry"
tray_menu_is "${tray_menu/登录系统时启动/登录系统时启动	checked}"
echo "the tray's menu: read through the tray host, 登录系统时启动 chosen there"
mivra_window
keys ctrl+q
wait_exit 20
echo PASS
