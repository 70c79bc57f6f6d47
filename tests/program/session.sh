#!/usr/bin/env bash
# The mailbox beyond a good day, the real Mivra against the development server,
# driven from outside: a server that goes away and comes back, sessions that
# end (renewed with the saved password, or refused), HTTP authentication, the
# server's own pop-up windows, and the way back to the login screen. What the
# screen says is read as a screen reader reads it (AT-SPI).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

account=demo@mivra.test
password='s3ssion-Pa55'
# Not quiet: its request log tells what reached it.
start_devserver --account "$account" --password "$password" --token-log "$tmp/tokens"
new_profile
mailbox="onLoadStop: http://127.0.0.1:$port/src/boxList.php?ClientToken=******&username=$account"

# control <what>: a request to the development server's control endpoint.
control() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "no development server to control"
  printf 'GET /control/%s HTTP/1.0\r\n\r\n' "$1" >&3
  cat <&3 >/dev/null
  exec 3<&-
}
# wait_after <marker> <text>: until a line holding <text> follows the last line
# holding <marker>.
wait_after() {
  for _ in $(seq 300); do
    awk -v m="$1" -v t="$2" 'index($0, m) { seen = 0; after = 1; next } after && index($0, t) { seen = 1 }
                             END { exit !seen }' "$err" && return 0
    kill -0 "$pid" 2>/dev/null || fail "Mivra ended while waiting for '$2' after '$1'"
    sleep 0.1
  done
  fail "no line '$2' after '$1' within 30s"
}
# requests <text>: how many lines of the server's request log hold <text>.
requests() { grep -c -F -- "$1" "$tmp/devserver.log"; }
# screen_texts: everything a screen reader reads of Mivra now, in $tmp/texts.
screen_texts() { "${client[@]}" texts >"$tmp/texts" 2>/dev/null; }
# wait_text <text> [seconds]: until a screen reader can read <text>.
wait_text() {
  for _ in $(seq $((${2:-20} * 5))); do
    "${client[@]}" find "$1" && return 0
    sleep 0.2
  done
  screen_texts
  fail "'$1' is not on the screen; it reads: $(tr '\n' '|' <"$tmp/texts")"
}
# wait_alert <text>: until the toast <text> shows (it shows for a second).
wait_alert() {
  for _ in $(seq 100); do
    "${client[@]}" controls | grep -qx "alert	$1" && return 0
    sleep 0.05
  done
  fail "no toast '$1'"
}
# wait_no_text <text> [seconds]: until a screen reader no longer reads <text>.
wait_no_text() {
  for _ in $(seq $((${2:-20} * 5))); do
    "${client[@]}" find "$1" || return 0
    sleep 0.2
  done
  fail "'$1' stayed on the screen"
}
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
# gone <title>: until no visible window has that title.
gone() {
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  fail "the window $1 did not close"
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

# Ended session with a saved password: one new sign-in, the mailbox back.
posts=$(requests "POST /app/login.php")
control expire
keys F5
wait_line "已重新登录"
wait_after "已重新登录" "$mailbox"
[ "$(requests "POST /app/login.php")" = $((posts + 1)) ] || fail "not exactly one new sign-in"
echo "ended session renewed"

# HTTP authentication: one request, no loop, the failure screen; 重试 there
# brings the mailbox back.
mivra_window
click 200 732
wait_text "服务器要求另外的身份验证"
no_secret_on_screen
sleep 2
[ "$(requests "GET /src/secure.php")" -le 2 ] || fail "the page behind HTTP authentication was asked $(requests "GET /src/secure.php") times"
keys Return  # 重试
wait_no_text "服务器要求另外的身份验证"
echo "HTTP authentication"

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

# Ended session, and the new sign-in is refused (the password changed on the
# server): the login screen, and the toast that says why.
kill "$devserver_pid"
wait "$devserver_pid" 2>/dev/null
start_devserver --port "$port" --account "$account" --password "another-Pa55" --token-log "$tmp/tokens"
mivra_window
keys F5
wait_line "重新登录失败"
wait_alert "登录已过期，请重新登录"
wait_text "登录$account"
echo "ended session refused"

keys ctrl+q
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status"

# No console line and no file of the profile holds the password or a token.
for secret in "$password" $(cat "$tmp/tokens"); do
  grep -rlF -- "$secret" "$tmp"/mivra.*.err "$profile" && fail "a secret stands in the clear in the files above"
done
echo PASS
