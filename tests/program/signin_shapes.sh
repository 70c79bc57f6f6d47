#!/usr/bin/env bash
# The web-mail's own sign-in form and its sign-out, as a person tells them,
# the real Mivra against the development server in a framework's shape: a
# sign-in page with generated field names, no hints and a hidden dialog's
# password field, which also answers a page of an ended session in place (200,
# no redirect). An ended session found by a click is renewed, whether the
# server answered the click with its sign-in page or the page moved itself
# there by script after a background request (刷新); the same page's 注销,
# which works the same way, signs out. How long after a page's load the
# sign-in form was told, in milliseconds, is printed.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

account=demo@mivra.test
password='Sh4pes-Pa55'
# The page's periodic request stays out of the way (once a minute).
start_devserver --account "$account" --password "$password" --generated-names --signin-in-place --poll-seconds 60
new_profile
mailbox="onLoadStop: http://127.0.0.1:$port/src/boxList.php?ClientToken=******&username=$account"

start_mivra
login_screen
sign_in "$account" "$password"
wait_line "$mailbox"
echo "signed in"

renewed "the sign-in page in place of a mail (200, generated names)" click 200 420
fresh_mailbox
renewed "刷新: a background request, then the page's script to the sign-in page" click 760 693
grep -q "用户在页面中注销" "$err" && fail "刷新 was taken for a sign-out"

fresh_mailbox
posts=$(requests "POST /app/login.php")
click 760 733  # 注销（后台请求）
wait_alert "已退出登录"
wait_text "登录$account"
sleep 1
[ "$(requests "POST /app/login.php")" = "$posts" ] || fail "注销 signed in again"
echo "signed out: 注销, a background request, then the page's script"

# What the sign-in form's check took, after each page's load.
grep -o "登录表单检查: 是，页面载入后 -\?[0-9]* 毫秒" "$err" | sed 's/^/  /'
keys ctrl+q
wait_exit 20
echo PASS
