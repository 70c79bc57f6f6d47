#!/usr/bin/env bash
# The mailbox beyond a good day, the real Mivra against the development server,
# driven from outside: a server that goes away and comes back, sessions that
# end, and whose end it is (the user's sign-out in the page, or an end the
# user did not ask for, renewed with the saved password or refused), HTTP
# authentication, the server's own pop-up windows, a page that asks before
# it is left, and the way back to the login screen. What the screen says is
# read as a screen reader reads it (AT-SPI).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

account=demo@mivra.test
password='s3ssion-Pa55'
# Not quiet: its request log tells what reached it.
start_devserver --account "$account" --password "$password" --token-log "$tmp/tokens" --poll-seconds 1
new_profile
mailbox="onLoadStop: http://127.0.0.1:$port/src/boxList.php?ClientToken=******&username=$account"

# no_secret_on_screen: no token, no password and no engine code on the screen.
no_secret_on_screen() {
  screen_texts
  grep -q "ERR_" "$tmp/texts" && fail "an engine error code is on the screen"
  local secret
  for secret in "$password" $(cat "$tmp/tokens"); do
    grep -qF -- "$secret" "$tmp/texts" && fail "a secret is on the screen"
  done
  return 0
}
start_mivra
login_screen
sign_in "$account" "$password"
wait_line "$mailbox"
echo "signed in"

# Server gone away: the mailbox's own screen in Chinese, then back by itself.
control "down?seconds=8"
sleep 2  # the browser's open connection idles out
keys F5
wait_line "页面加载失败: "
wait_text "无法连接邮件服务器"
wait_text "重试"
wait_text "返回登录"
no_secret_on_screen
# Back 8 s after it left; a retry without a click within 30 s of that.
wait_no_text "无法连接邮件服务器" 40
wait_text "收件箱 · $account"
echo "server gone and back"

# (The page's periodic request sees the ended session only in its own row.)
control "poll?on=0"
renewed "a 403 of the mailbox page (F5)" keys F5
fresh_mailbox
control "poll?on=1"
renewed "the page's own script (its periodic request)" wait
control "poll?on=0"
fresh_mailbox
renewed "a redirect to the sign-in page (a mail clicked)" click 200 420
fresh_mailbox
renewed "an attachment clicked" click 200 108
fresh_mailbox
renewed "a pop-up opened" click 200 652
gone 原始邮件
fresh_mailbox
click 200 420
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1"
renewed "a step back in the history" keys alt+Left

# A mail's page that builds a sign-in form into itself a moment after its
# load has no ended session: no renewal, the mail stays. One whose content a
# sign-in form replaces is the web-mail's sign-in page: renewed.
fresh_mailbox
posts=$(requests "POST /app/login.php")
ended=$(grep -c -F "会话已结束" "$err")
control "late-form?mode=add"
click 200 420
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1"
sleep 2
[ "$(grep -c -F "会话已结束" "$err")" = "$ended" ] || fail "a form built into a mail's page ended the session"
[ "$(requests "POST /app/login.php")" = "$posts" ] || fail "a form built into a mail's page brought a sign-in"
wait_text "附件是今年的年度报告，请在周五前阅读。"
echo "a sign-in form built into an ordinary page: no renewal"
keys alt+Left
wait_text "收件箱 · $account"
mailbox_drawn
control "late-form?mode=replace"
renewals=$(grep -c -F "已重新登录" "$err")
click 200 420
wait_line "已重新登录" $((renewals + 1))
wait_after "已重新登录" "$mailbox"
[ "$(requests "POST /app/login.php")" = $((posts + 1)) ] || fail "a sign-in form in place of the page: not one sign-in"
control "late-form?mode=off"
wait_text "收件箱 · $account"
echo "a sign-in form in place of a page's content: renewed"

# A link that only reads as a sign-out (退出, titled "Sign out") and opens a
# mail: nobody signs out; the mail shows, and the session lives on.
fresh_mailbox
signouts=$(grep -c -F "已退出登录" "$err")
posts=$(requests "POST /app/login.php")
ends=$(requests "GET /src/logout.php")
click 760 773
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=2"
wait_line "不是注销: "
wait_text "周六晚上七点，老地方见。"
sleep 1
[ "$(grep -c -F "已退出登录" "$err")" = "$signouts" ] || fail "a link that reads 退出 signed the user out"
[ "$(requests "POST /app/login.php")" = "$posts" ] || fail "a link that reads 退出 signed in again"
[ "$(requests "GET /src/logout.php")" = "$ends" ] || fail "a link that reads 退出 ended the session"
keys alt+Left
wait_text "收件箱 · $account"
echo "a link that only reads 退出: no sign-out, its page shown"

# The user's sign-out in the page: the login screen with the account kept,
# "已退出登录", and no new sign-in.
for way in "200 772 the sign-out link" "760 260 a sign-out by the page's script"; do
  read -r x y what <<<"$way"
  fresh_mailbox
  posts=$(requests "POST /app/login.php")
  click "$x" "$y"
  wait_alert "已退出登录"
  wait_text "登录$account"
  sleep 1
  [ "$(requests "POST /app/login.php")" = "$posts" ] || fail "$what: signed in again"
  echo "signed out: $what"
done
# (Counted before the key: the sign-in may end before xdotool returns.)
loads=$(grep -c -F -- "$mailbox" "$err")
keys Return  # the saved account signs in again
wait_line "$mailbox" $((loads + 1))
mivra_window
mailbox_drawn

# A password change (two password fields) is no sign-in page.
click 760 300
wait_line "onLoadStop: http://127.0.0.1:$port/src/password.php"
sleep 1.5
grep -q -F "返回登录界面" <(tail -5 "$err") && fail "the password change was taken for a sign-in page"
wait_text "再输入一次"
keys alt+Left
wait_text "收件箱 · $account"
echo "a password change"

# HTTP authentication, the question cancelled: one request, no loop, the
# failure screen; 重试 there brings the mailbox back.
mivra_window
click 200 732
wait_text "邮件服务器需要登录"
keys Escape  # 取消
wait_text "服务器要求另外的身份验证"
no_secret_on_screen
sleep 2
[ "$(requests "GET /src/secure.php")" -le 2 ] || fail "the page behind HTTP authentication was asked $(requests "GET /src/secure.php") times"
keys Return  # 重试
wait_no_text "服务器要求另外的身份验证"
echo "HTTP authentication declined"

# The server's own pop-ups: a window of their own, the mailbox unchanged; one
# closed by the page (window.close()), a print view closed after its print.
starts=$(grep -c "onLoadStart: " "$err")
click 200 652
window_named 原始邮件
xdotool windowfocus --sync "$found"
sleep 0.5
keys Return  # the page's "关闭窗口": window.close()
gone 原始邮件
click 200 692
window_named 打印
xdotool windowfocus --sync "$found"
keys Escape
gone 打印预览
[ "$(grep -c "onLoadStart: " "$err")" = "$starts" ] || fail "the mailbox loaded another page"
echo "pop-up windows"

# 返回登录: the login screen with the account kept; one key signs in again.
mivra_window
keys ctrl+shift+l
wait_line "返回登录界面"
wait_text "登录$account"
loads=$(grep -c -F -- "$mailbox" "$err")
keys Return
wait_line "$mailbox" $((loads + 1))
echo "back to the login screen"

# A mail half written: leaving asks first (beforeunload); 留下 keeps it.
click 760 340
wait_line "onLoadStop: http://127.0.0.1:$port/src/compose.php"
sleep 0.5
type_text "half written, not sent"
keys ctrl+shift+l
wait_text "要离开此页面吗？"
keys Escape  # 留下
wait_no_text "要离开此页面吗？"
sleep 0.5
grep -q -F "返回登录界面" <(tail -3 "$err") && fail "the mail was left after 留下"
wait_text "half written, not sent"
echo "leaving asks the page; 留下 keeps the mail"

keys ctrl+q  # leaving asks again; 离开 quits
wait_text "要离开此页面吗？"
"${client[@]}" press "离开" || fail "no 离开 to press"
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status after leaving"
echo "leaving asks the page; 离开 quits"

# A saved password that the server no longer takes, at the one-click sign-in
# and at a renewal: the login screen asks for the password (the account
# kept, the password field empty and with the keyboard) with the server's
# words; the password typed there signs in.
clicked=click-Pa55
renewing=renew-Pa55
start_mivra
login_screen
control "password?new=$clicked"
keys Return
wait_alert "登录失败: 账号或密码错误"
sleep 1.2  # the toast, modal for its second
type_text "$clicked"
keys Return
wait_line "$mailbox"
echo "a saved password refused at the one-click sign-in"
mivra_window
mailbox_drawn
control "password?new=$renewing"
control expire
keys F5
wait_line "重新登录失败"
wait_alert "登录失败: 账号或密码错误"
sleep 1.2
type_text "$renewing"
keys Return
wait_line "$mailbox" 2
echo "a saved password refused at a renewal"
keys ctrl+q
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status"

# No secret service on the desktop: the password cannot be read (the account
# is kept, the password asked for) nor kept (said once).
# A session bus that starts no service (none is named to it): nothing answers
# for the secret service, as on a desktop that has none.
cat >"$tmp/bare-bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:tmpdir=$tmp</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
read -r bus bus_pid < <(dbus-daemon --config-file="$tmp/bare-bus.conf" --fork --print-address=1 --print-pid=1 | paste -sd ' ')
[ -n "$bus_pid" ] || fail "no D-Bus session without a secret service"
DBUS_SESSION_BUS_ADDRESS=$bus start_mivra
login_screen
type_text "$renewing"
keys Return
# (Out of the screen reader's sight, on a bus of its own: the console says it.)
wait_line "提示: 无法保存密码，下次需要重新输入"
wait_line "$mailbox"
keys ctrl+q
wait_exit 20
kill "$bus_pid"
echo "no secret service"

# No console line and no file of the profile holds the password or a token.
for secret in "$password" "$clicked" "$renewing" $(cat "$tmp/tokens"); do
  grep -rlF -- "$secret" "$tmp"/mivra.*.err "$profile" && fail "a secret stands in the clear in the files above"
done
echo PASS
