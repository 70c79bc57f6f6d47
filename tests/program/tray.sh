#!/usr/bin/env bash
# Mivra in the tray all day, the real Mivra against the development server,
# with a tray host and a notification server of the test's own on its D-Bus
# (tests/support/desktop_services.py) and openbox: the unread count in the
# tray's tooltip, closing the window hides it (the first time, a notice says
# so), new mail while it is hidden gives exactly one notice, whose click
# brings the window back, as the tray's click and 打开 Mivra do; 登录系统时启动
# writes and removes the autostart entry; 设为默认邮件程序 makes Mivra the
# desktop's mail program, from the build tree too, or says why it cannot;
# 退出 quits; --background signs in with no window, or shows the login
# screen without a saved account. What a window says is read as a screen
# reader reads it (AT-SPI).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader
start_tray_host
# gdbus prints Chinese only in a UTF-8 locale.
export LC_ALL=C.UTF-8
start_window_manager
start_devserver --poll-seconds 1
new_profile
start_mivra
login_screen
sign_in
tray_item
# tooltip: what the tray's tooltip says now.
tooltip() {
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>&1
}
# layout: the tray's menu as the tray host reads it (com.canonical.dbusmenu).
layout() { gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'; }
# menu_item <label>: the properties of the item <label> of the tray's menu.
menu_item() { layout | grep -o "{[^}]*'label': <'$1'>[^}]*}"; }
# menu <label>: opens the tray's menu as a tray host does (AboutToShow), and
# once its item <label> can be chosen (a moment, while Mivra brings it up
# to date), clicks it.
menu() {
  local id
  gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.AboutToShow 0 >/dev/null
  for _ in $(seq 50); do menu_item "$1" | grep -qF "'enabled': <false>" || break; sleep 0.1; done
  id=$(layout | grep -o "([0-9]*, {[^}]*'label': <'$1'>" | grep -o '^([0-9]*' | tr -d '(')
  [ -n "$id" ] || fail "no item $1 in the tray's menu"
  gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event -- \
    "$id" clicked '<0>' 0 >/dev/null
}
# notices <text>: how many notices hold <text>.
notices() { grep -c -F -- "$1" "$tmp/desktop.log"; }

control "newmail?count=3"
wait_line "未读邮件: 3"
for _ in $(seq 30); do tooltip | grep -qF "Mivra - 3 封未读邮件" && break; sleep 0.1; done
tooltip | grep -qF "Mivra - 3 封未读邮件" || fail "the tray's tooltip says: $(tooltip)"
sleep 1  # a notice would be on its way
[ "$(notices "新邮件")" = 0 ] || fail "a notice for new mail while the window was in front"
echo "the count in the tray's tooltip; no notice while the window is in front"

# Closing the window hides it; Mivra runs on, and says so the first time.
mivra_window
keys alt+F4
wait_line "窗口已隐藏，Mivra 在后台运行"
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Mivra' 2>/dev/null)" ] || fail "the window is still on the screen"
kill -0 "$pid" || fail "Mivra ended when its window was closed"
for _ in $(seq 30); do [ "$(notices "Mivra 仍在后台运行，点托盘图标可以打开")" = 1 ] && break; sleep 0.1; done
[ "$(notices "Mivra 仍在后台运行，点托盘图标可以打开")" = 1 ] || fail "no notice that Mivra runs on"
echo "closing hides the window; the first time, a notice"

# New mail while hidden: exactly one notice; its click brings the mailbox.
control "newmail?count=2"
wait_line "未读邮件: 5"
for _ in $(seq 30); do [ "$(notices "新邮件|收件箱有 5 封未读邮件")" = 1 ] && break; sleep 0.1; done
sleep 2
[ "$(notices "新邮件|")" = 1 ] || fail "not exactly one notice for new mail: $(cat "$tmp/desktop.log")"
id=$(awk '/新邮件\|/ {print $2; exit}' "$tmp/desktop.log")
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method org.mivra.Test.Click "$id" >/dev/null
wait_window "the window back" --name '^Mivra - 5 封未读邮件$'
echo "new mail while hidden: one notice, and its click shows the window"

# Hidden again (no second notice that Mivra runs on); the tray's click shows it.
mivra_window
keys alt+F4
wait_line "窗口已隐藏，Mivra 在后台运行" 2
[ "$(notices "Mivra 仍在后台运行")" = 1 ] || fail "the notice that Mivra runs on came again"
gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_window "the window back" --name '^Mivra - 5 封未读邮件$'
echo "the tray's click shows the window"

# 打开 Mivra in the tray's menu shows it too.
mivra_window
keys alt+F4
wait_line "窗口已隐藏，Mivra 在后台运行" 3
menu "打开 Mivra"
wait_window "the window back" --name '^Mivra - 5 封未读邮件$'
echo "打开 Mivra shows the window"

# 登录系统时启动 writes the autostart entry, with --background; again removes it.
entry=$profile/.config/autostart/io.github.mivra.Mivra.desktop
menu "登录系统时启动"
for _ in $(seq 30); do [ -f "$entry" ] && break; sleep 0.1; done
grep -q "^Exec=.* --background$" "$entry" || fail "no autostart entry that starts in the background: $(cat "$entry" 2>&1)"
for _ in $(seq 30); do grep -q '"startAtLogin":"true"' "$profile/.local/share/Mivra/settings.json" && break; sleep 0.1; done
grep -q '"startAtLogin":"true"' "$profile/.local/share/Mivra/settings.json" || fail "the choice is not kept"
menu "登录系统时启动"
for _ in $(seq 30); do [ -f "$entry" ] || break; sleep 0.1; done
[ -f "$entry" ] && fail "the autostart entry was not removed"
echo "登录系统时启动 writes and removes the autostart entry"

# 设为默认邮件程序 from the build tree, whose desktop entry the desktop does
# not find where it looks: where the user's applications folder cannot be
# made (a file in its place), it says why, names no entry in mimeapps.list
# and stays unchecked.
applications=$profile/.local/share/applications
own_entry=io.github.mivra.Mivra.desktop
mail_default() { HOME="$profile" XDG_CONFIG_HOME='' XDG_DATA_HOME='' xdg-mime query default x-scheme-handler/mailto; }
printf 'not a folder\n' >"$applications"
menu "设为默认邮件程序"
wait_line "无法设为默认邮件程序: $applications/$own_entry"
wait_text "桌面找不到 Mivra 的桌面文件（$own_entry），而文件夹 $applications 无法写入。请让这个文件夹可以写入，或者安装 Mivra 的软件包，然后再试一次。"
"${client[@]}" press 确定 || fail "no 确定 under the reason"
wait_no_text "无法设为默认邮件程序"
grep -qs "$own_entry" "$profile/.config/mimeapps.list" && fail "mimeapps.list names an entry that is nowhere"
sleep 1.5  # (the answer that brings the item up to date)
menu_item "设为默认邮件程序" | grep -qF "'toggle-state': <1>" &&
  fail "设为默认邮件程序 is checked: $(menu_item "设为默认邮件程序")"
echo "设为默认邮件程序 where the user's entry cannot be installed: the reason, no check mark"

# Where it can: the user's entry, naming this build's program with the
# installed entry's keys, makes Mivra the mail program in place of another,
# as xdg-mime reads it; checked, and cannot be unset from Mivra.
rm "$applications"
mkdir -p "$applications"
# The other program is a real executable of its own (xdg-utils 1.2 refuses an
# entry whose Exec is a shell builtin).
printf '#!/bin/sh\nexit 0\n' >"$tmp/other-mail"
chmod +x "$tmp/other-mail"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\n' \
  "$tmp/other-mail" >"$applications/other-mail.desktop"
printf '[Default Applications]\ntext/html=other.desktop;\nx-scheme-handler/mailto=other-mail.desktop;\n' \
  >"$profile/.config/mimeapps.list"
[ "$(mail_default)" = other-mail.desktop ] || fail "the other mail program is not the default: $(mail_default)"
menu "设为默认邮件程序"
wait_line "已安装桌面文件: $applications/$own_entry"
for _ in $(seq 30); do [ "$(mail_default)" = "$own_entry" ] && break; sleep 0.1; done
[ "$(mail_default)" = "$own_entry" ] || fail "xdg-mime says the mail program is '$(mail_default)'"
grep -qxF "Exec=$(readlink -f "$build/bin/Mivra") %u" "$applications/$own_entry" ||
  fail "the user's entry does not start this build's program: $(cat "$applications/$own_entry")"
for key in Type=Application Name=Mivra Icon=mivra MimeType=x-scheme-handler/mailto\; StartupWMClass=Mivra; do
  grep -qxF "$key" "$applications/$own_entry" || fail "the user's entry lost $key: $(cat "$applications/$own_entry")"
done
[ "$(grep -c '^Exec=' "$applications/$own_entry")" = 1 ] || fail "not one Exec: $(cat "$applications/$own_entry")"
grep -q "^x-scheme-handler/mailto=.*$own_entry" "$applications/mimeinfo.cache" ||
  fail "the folder's database does not know the entry: $(cat "$applications/mimeinfo.cache" 2>&1)"
grep -q "^text/html=other.desktop;$" "$profile/.config/mimeapps.list" || fail "the other defaults were lost"
for _ in $(seq 50); do menu_item "设为默认邮件程序" | grep -qF "'toggle-state': <1>" && break; sleep 0.1; done
menu_item "设为默认邮件程序" | grep -qF "'toggle-state': <1>" ||
  fail "设为默认邮件程序 is not checked: $(menu_item "设为默认邮件程序")"
menu_item "设为默认邮件程序" | grep -qF "'enabled': <false>" ||
  fail "设为默认邮件程序 can be unset: $(menu_item "设为默认邮件程序")"
echo "设为默认邮件程序 from the build tree: the user's entry naming this program, the desktop's mail program, checked"

# 设为默认邮件程序 makes Mivra the desktop's mail program in place of
# another, as xdg-mime reads it (both desktop entries installed in the
# profile's home); then it shows checked and cannot be unset from Mivra.
mkdir -p "$applications"
cp "$(dirname "$0")/../../host/linux/io.github.mivra.Mivra.desktop" "$applications/"
# The other program is a real executable of its own (xdg-utils 1.2 refuses an
# entry whose Exec is a shell builtin).
printf '#!/bin/sh\nexit 0\n' >"$tmp/other-mail"
chmod +x "$tmp/other-mail"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\n' \
  "$tmp/other-mail" >"$applications/other-mail.desktop"
printf '[Default Applications]\ntext/html=other.desktop;\nx-scheme-handler/mailto=other-mail.desktop;\n' \
  >"$profile/.config/mimeapps.list"
mail_default() { HOME="$profile" XDG_CONFIG_HOME='' XDG_DATA_HOME='' xdg-mime query default x-scheme-handler/mailto; }
[ "$(mail_default)" = other-mail.desktop ] || fail "the other mail program is not the default: $(mail_default)"
menu "设为默认邮件程序"
for _ in $(seq 30); do [ "$(mail_default)" = io.github.mivra.Mivra.desktop ] && break; sleep 0.1; done
[ "$(mail_default)" = io.github.mivra.Mivra.desktop ] || fail "xdg-mime says the mail program is '$(mail_default)'"
grep -q "^text/html=other.desktop;$" "$profile/.config/mimeapps.list" || fail "the other defaults were lost"
# (Checked once the desktop has answered, a moment later.)
for _ in $(seq 50); do menu_item "设为默认邮件程序" | grep -qF "'toggle-state': <1>" && break; sleep 0.1; done
menu_item "设为默认邮件程序" | grep -q "'toggle-state': <1>" ||
  fail "设为默认邮件程序 is not checked: $(layout)"
menu_item "设为默认邮件程序" | grep -q "'enabled': <false>" ||
  fail "设为默认邮件程序 can be unset: $(layout)"
echo "设为默认邮件程序: the desktop's mail program, shown checked"

# 退出 quits.
menu "退出"
wait_exit 20
echo "退出 quits"

# start_in_background: Mivra as a start at login starts it.
start_in_background() {
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  HOME="$profile" "$build/bin/Mivra" --background 2>"$err" &
  pid=$!
}

# --background with the saved account and password: signed in, no window;
# the tray's click shows the mailbox.
items=$(grep -c "^item " "$tmp/desktop.log")
start_in_background
wait_line "在后台启动: 自动登录"
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
sleep 2.5
[ -z "$(xdotool search --onlyvisible --name '^Mivra' 2>/dev/null)" ] || fail "a window showed in the background"
for _ in $(seq 50); do [ "$(grep -c "^item " "$tmp/desktop.log")" -gt "$items" ] && break; sleep 0.1; done
item=$(awk '/^item / {last = $2} END {print last}' "$tmp/desktop.log")
gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
mivra_window
mailbox_drawn
keys ctrl+q
wait_exit 20
echo "--background: signed in with no window; the tray shows it"

# --background with no saved account: the login screen, as at any start.
new_profile
profile=$tmp/profile.fresh
mkdir -p "$profile/.local/share/Mivra"
printf '{"port":"%s","protocol":"http","url3":"127.0.0.1"}' "$port" >"$profile/.local/share/Mivra/settings.json"
start_in_background
wait_line "在后台启动: 显示登录界面"
login_screen
keys ctrl+q
wait_exit 20
echo "--background without a saved account: the login screen"
echo PASS
