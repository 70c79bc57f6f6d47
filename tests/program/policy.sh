#!/usr/bin/env bash
# An administrator's policy file, the real Mivra against the development
# server: Mivra --show-policy; a locked server that 手动设置 shows read-only
# and that the sign-in goes to, whatever the person's own settings say; no
# password kept, and the saved account still offered; locked choices in the
# tray's menu and the autostart entry they ask for; a sign-on host that the
# policy does not name, refused; a file that others can write, ignored.
# The policy file is the test's own (MIVRA_POLICY_FILE, which only a Mivra
# run from its build tree reads), never /etc's.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader
start_tray_host
start_window_manager

account=demo@mivra.test
password='p0licy-Pa55'
start_devserver --account "$account" --password "$password"
new_profile
# The person's own settings point elsewhere: the locked server wins over them.
own='{"port":"9","protocol":"https","url3":"127.0.0.9","runInBackground":"true"}'
printf '%s' "$own" >"$profile/.local/share/Mivra/settings.json"
mkdir -m 700 "$tmp/etc"
policy=$tmp/etc/policies.json
cat >"$policy" <<EOF
{"server": {"protocol": "http", "host": "127.0.0.1", "port": $port, "locked": true},
 "developerTools": false, "savePassword": "never", "javaScriptJit": true,
 "runInBackground": {"value": false, "locked": true}, "startAtLogin": {"value": true, "locked": true},
 "allowedSignOnHosts": ["sso.example.invalid"], "homepage": "https://example.invalid/"}
EOF
chmod 600 "$policy"
export MIVRA_POLICY_FILE=$policy

# What is in force, and where from.
"$build/bin/Mivra" --show-policy >"$tmp/shown" 2>&1 || fail "--show-policy failed: $(cat "$tmp/shown")"
for line in "策略文件: $policy" "server.port: $port（策略文件，已锁定）" "savePassword: never（策略文件）" \
  "newMailNotices: true（Mivra 的默认值）" "javaScriptJit: true（策略文件）" "策略文件: 忽略 homepage（未知的键）"; do
  grep -qxF "$line" "$tmp/shown" || fail "--show-policy has no line '$line': $(cat "$tmp/shown")"
done
chmod 620 "$policy"
"$build/bin/Mivra" --show-policy >"$tmp/shown" 2>&1
grep -qxF "策略文件: 忽略 $policy（除 root 以外的用户可以修改它）" "$tmp/shown" ||
  fail "a file that others can write was not ignored: $(cat "$tmp/shown")"
grep -qxF "server.port: 889（Mivra 的默认值）" "$tmp/shown" || fail "a value of an ignored file is in force"
chmod 600 "$policy"
echo "--show-policy"

# 手动设置: the locked fields read-only, "由管理员设置"; the keyboard starts
# on the account, the first field that can be changed.
start_mivra
wait_line "策略文件: $policy"
wait_line "策略文件: 忽略 homepage（未知的键）"
login_screen
keys Tab Tab Tab Tab Return  # 手动设置
wait_text "由管理员设置"
type_text "$account"
keys Tab
type_text "$password"
keys Return  # 保存
wait_no_text "由管理员设置"
keys Return  # 登录demo@mivra.test
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
mivra_window
mailbox_drawn
[ "$(cat "$profile/.local/share/Mivra/settings.json")" = \
  "${own%\}},\"user\":\"$account\"}" ] ||
  fail "the settings file took the policy's values: $(cat "$profile/.local/share/Mivra/settings.json")"
[ -z "$(secret-tool lookup user password server Mivra 2>/dev/null)" ] || fail "the password was kept"
echo "a locked server: read-only, and the sign-in goes there"

# The tray: the locked choices greyed and named; the autostart entry that
# the policy asks for.
tray_item
layout=$(gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
for label in "关闭窗口后在后台运行（由管理员设置）" "登录系统时启动（由管理员设置）"; do
  grep -qE "'label': <'$label'>[^}]*'enabled': <false>|'enabled': <false>[^}]*'label': <'$label'>" <<<"$layout" ||
    fail "no greyed '$label' in the tray's menu: $layout"
done
grep -qF "'label': <'新邮件通知'>" <<<"$layout" || fail "新邮件通知 is not the person's to change"
grep -q "^Exec=.* --background$" "$profile/.config/autostart/io.github.mivra.Mivra.desktop" ||
  fail "no autostart entry for the locked 登录系统时启动"
echo "locked choices in the tray"

# The server's redirect to a sign-on host that the policy does not name:
# refused, and said; the mailbox stays.
click 760 453
wait_line "（策略文件不允许的登录主机）"
wait_alert "管理员不允许在 Mivra 中打开 127.0.0.1 的页面"
grep -q "正在显示其他网站的页面" "$err" && fail "the refused sign-on page was shown"
echo "a sign-on host that the policy does not allow"

# The next start: the saved account is offered; its 登录 asks for the password.
keys ctrl+q
wait_exit 20
start_mivra
login_screen
wait_text "登录$account"
keys Return
wait_alert "您还没有输入密码。"
sleep 1  # the toast's second
xdotool windowfocus --sync "$win"
type_text "$password"
keys Return
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
echo "no password kept: asked at the next sign-in"
echo PASS
