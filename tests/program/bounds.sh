#!/usr/bin/env bash
# The mailbox window's bounds, the real Mivra against the development server
# and its second site (another port of 127.0.0.1), driven from outside; a row
# each: a link to another site, a single sign-on that comes back, a sign-on
# page shown with the bar that names it, a pop-up of another site that
# reaches for the mailbox, another site's frame that speaks up, HTTP
# authentication refused twice and given, a server that accepts and never
# answers, and certificates that are expired or for another name. What the
# screen says is read as a screen reader reads it (AT-SPI).
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

account=demo@mivra.test
password='b0unds-Pa55'
start_devserver --account "$account" --password "$password" --poll-seconds 60
new_profile
mailbox="onLoadStop: http://127.0.0.1:$port/src/boxList.php"
stand_in_browser

start_mivra
login_screen
sign_in "$account" "$password"
wait_line "$mailbox"

# back_to_mailbox: back through the history until the mailbox shows again.
back_to_mailbox() {
  local loads
  loads=$(grep -c -F -- "$mailbox" "$err")
  mivra_window
  for _ in 1 2 3; do
    keys alt+Left
    for _ in $(seq 30); do
      [ "$(grep -c -F -- "$mailbox" "$err")" -gt "$loads" ] && break 2
      sleep 0.1
    done
  done
  wait_line "$mailbox" $((loads + 1))
  mailbox_drawn
}

# A plain link to another site: the system's browser; the mailbox stays.
click 760 492
wait_line "在系统中打开: http://localhost:$port/outside"
for _ in $(seq 50); do [ -s "$tmp/browser.log" ] && break; sleep 0.1; done
grep -qxF "http://localhost:$port/outside" "$tmp/browser.log" || fail "the browser was not given the link"
sleep 0.5
[ "$(requests "GET /outside")" = 0 ] || fail "another site loaded in the mailbox"
wait_text "收件箱 · $account"
echo "a link to another site: the browser"

# A single sign-on: the mail server sends the user to the other site, which
# sends him back; no bar is left.
click 760 412
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1"
[ "$(requests "other site: GET /signon")" = 1 ] || fail "the sign-on was not passed through"
grep -q "正在显示其他网站的页面" "$err" && fail "a bar for a page that was not shown"
echo "a single sign-on that comes back"

# A sign-on page of the other site: shown, with the bar; its own form leads back.
back_to_mailbox
click 760 453
wait_line "正在显示其他网站的页面: 正在显示 127.0.0.1:"
wait_text "这是另一个网站的登录页面"
wait_text "正在显示 127.0.0.1:"
keys Return  # its "继续"
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1" 2
wait_no_text "正在显示 127.0.0.1:"
echo "a sign-on page on another site: shown with its bar"

# A pop-up that lands on the other site: it has no opener, and the mailbox
# stays where it was.
back_to_mailbox
starts=$(grep -c "onLoadStart: " "$err")
click 760 532
wait_text "无法访问邮箱窗口"
sleep 1
[ "$(requests "other site: GET /taken")" = 0 ] || fail "the other site moved the mailbox"
[ "$(grep -c "onLoadStart: " "$err")" = "$starts" ] || fail "the mailbox loaded another page"
window_named 另一个网站
xdotool windowfocus --sync "$found"
keys Escape
gone 另一个网站
echo "a pop-up of another site: no opener, the mailbox stays"

# Another site's frame: its alert names it.
click 760 573
wait_text "来自 http://127.0.0.1:"
wait_text "您中奖了，请输入密码领取"
keys Return  # 确定
wait_no_text "您中奖了，请输入密码领取"
echo "another site's frame: its dialog names it"

# HTTP authentication: asked in Chinese; a refused answer asked once more,
# then the failure screen; 重试 brings the last page back; the known user
# opens the page.
back_to_mailbox
click 200 732
wait_text "邮件服务器需要登录"
sleep 0.5
type_text web
keys Tab
type_text wrong-1
keys Return
wait_text "服务器没有接受上次的用户名或密码"
sleep 0.5  # the user name is filled in; the keyboard is on the password
type_text wrong-2
keys Return
wait_text "服务器要求另外的身份验证"
sleep 1
[ "$(requests "GET /src/secure.php")" = 3 ] || fail "the page was asked $(requests "GET /src/secure.php") times for two answers"
keys Return  # 重试
wait_no_text "服务器要求另外的身份验证"
mailbox_drawn
click 200 732
wait_text "邮件服务器需要登录"
sleep 0.5
type_text web
keys Tab
type_text mivra-web
keys Return
wait_text "HTTP 身份验证通过"
grep -qF "mivra-web" "$err" && fail "the password stands on the console"
echo "HTTP authentication: asked, refused twice, then the known user"

# The server's password changes: the remembered one, refused, leaves the
# credential store at once, and the user is asked with the user name filled in.
entry="http http://127.0.0.1:$port"
for _ in $(seq 30); do secret-tool lookup user "$entry" server Mivra 2>/dev/null | grep -q mivra-web && break; sleep 0.1; done
secret-tool lookup user "$entry" server Mivra 2>/dev/null | grep -q mivra-web || fail "what worked was not remembered"
control "http-password?new=mivra-web2"
xdotool windowfocus --sync "$win"
keys F5
wait_text "服务器没有接受上次的用户名或密码"
sleep 0.5
[ -z "$(secret-tool lookup user "$entry" server Mivra 2>/dev/null)" ] || fail "the refused password stays in the credential store"
type_text mivra-web2  # the user name is filled in; the keyboard is on the password
keys Return
wait_text "HTTP 身份验证通过"
for _ in $(seq 30); do secret-tool lookup user "$entry" server Mivra 2>/dev/null | grep -q mivra-web2 && break; sleep 0.1; done
secret-tool lookup user "$entry" server Mivra 2>/dev/null | grep -q mivra-web2 || fail "the new password was not remembered"
echo "HTTP authentication: a remembered password that the server no longer takes is forgotten"

# A server that takes the request and answers nothing: after 30 s, its own
# words; 重试 once it answers again loads the mail that was clicked.
back_to_mailbox
control "hang?seconds=36"
click 200 420
wait_text "邮件服务器没有回应" 45
no_secret_on_screen
sleep 6
keys Return  # 重试
wait_line "onLoadStop: http://127.0.0.1:$port/src/read.php?id=1" 3 20
wait_no_text "邮件服务器没有回应"
echo "a server that never answers: said, and the clicked mail retried"
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
kill "$devserver_pid"
wait "$devserver_pid" 2>/dev/null

# Certificates: the sign-in's notice says why one was refused.
mkdir -p "$tmp/certs/db"
(
  cd "$tmp/certs" || exit 1
  printf '[ca]\ndefault_ca = here\n[here]\ndatabase = db/index\nnew_certs_dir = db\nserial = db/serial\npolicy = any\ndefault_md = sha256\n[any]\ncommonName = supplied\n' >ca.cnf
  : >db/index
  echo 01 >db/serial
  openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout expired.key -out expired.csr &&
    openssl ca -batch -config ca.cnf -selfsign -keyfile expired.key -in expired.csr -out expired.pem \
      -startdate 20200101000000Z -enddate 20200201000000Z &&
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=mail.other.test \
      -addext subjectAltName=DNS:mail.other.test -keyout other.key -out other.pem
) >/dev/null 2>&1 || fail "openssl could not make the certificates"
for row in "expired|服务器证书已过期或尚未生效（127.0.0.1）" "other|服务器证书与地址不符（127.0.0.1）"; do
  IFS='|' read -r cert words <<<"$row"
  start_devserver --account "$account" --password "$password" --tls-cert "$tmp/certs/$cert.pem" \
    --tls-key "$tmp/certs/$cert.key"
  profile=$tmp/profile.$cert
  mkdir -p "$profile/.local/share/Mivra"
  printf '{"port":"%s","protocol":"https","url3":"127.0.0.1"}' "$port" >"$profile/.local/share/Mivra/settings.json"
  start_mivra
  login_screen
  submit_sign_in "$account" "$password"
  wait_line "提示: 网络错误: $words"
  keys ctrl+q
  wait_exit 20
  kill "$devserver_pid"
  wait "$devserver_pid" 2>/dev/null
  echo "certificate $cert: $words"
done
echo PASS
