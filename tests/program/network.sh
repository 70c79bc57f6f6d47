#!/usr/bin/env bash
# One network policy for the sign-in, the mailbox page and the download, the
# real Mivra driven from outside: a certificate authority made here, a TLS
# mail server signed by it, and a logging proxy on 127.0.0.1 (with and without
# a password). Each row signs in, opens the mailbox and saves an attachment.
# Through a proxy the server is named mail.mivra.test, which only the proxy
# resolves: a request that went direct would fail.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

account=demo@mivra.test
password='net-Pa55'

# A certificate authority of the test's own, and the server's certificate.
mkdir -p "$tmp/ca"
(
  cd "$tmp/ca" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Mivra Test CA" &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" &&
    printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >ext.cnf &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
) >/dev/null 2>&1 || fail "openssl could not make the certificates"

# start_proxy <name> [--user U --password P]: a logging proxy; sets $proxy_port.
start_proxy() {
  local name=$1
  shift
  python3 "$(dirname "$0")/../support/logging_proxy.py" "$tmp/$name.log" "$@" >"$tmp/$name.port" &
  for _ in $(seq 50); do [ -s "$tmp/$name.port" ] && break; sleep 0.1; done
  proxy_port=$(head -1 "$tmp/$name.port")
  [ -n "$proxy_port" ] || fail "the proxy $name did not start"
  touch "$tmp/$name.log"
}
start_proxy plain
plain_proxy=$proxy_port
printf 'proxy-Pa55' >"$tmp/locked.password"
start_proxy locked --user proxyuser --password-file "$tmp/locked.password"
locked_proxy=$proxy_port

# profile_for <protocol> <host>: a new profile whose settings name the server.
profile_for() {
  profile=$tmp/profile.$((run + 1))
  mkdir -p "$profile/.local/share/Mivra"
  printf '{"port":"%s","protocol":"%s","url3":"%s"}' "$port" "$1" "$2" >"$profile/.local/share/Mivra/settings.json"
}

# start_in_env <VAR=value...>: Mivra in the profile with these variables.
start_in_env() {
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  env HOME="$profile" "$@" "$build/bin/Mivra" 2>"$err" &
  pid=$!
}

# save_first_attachment <path>: saves the mailbox's first attachment there
# through the save dialog; true once the file holds the attachment byte for byte.
save_first_attachment() {
  click 200 108
  wait_line "下载文件名: 年度报告.txt"
  save_as "$1"
  wait_line "下载进度: 100%"
  "$build/bin/mivra-devserver" --dump 1 >"$tmp/expected.txt"
  for _ in $(seq 100); do cmp -s "$tmp/expected.txt" "$1" && break; sleep 0.1; done
  cmp -s "$tmp/expected.txt" "$1"
}

# mailbox_and_download <protocol> <host>: signs in, waits for the mailbox and
# saves the first attachment, byte for byte; then quits.
mailbox_and_download() {
  login_screen
  submit_sign_in "$account" "$password"
  wait_line "onLoadStop: $1://$2:$port/src/boxList.php"
  grep -q "页面加载失败" "$err" && fail "the mailbox did not load"
  mivra_window
  mailbox_drawn
  save_first_attachment "$tmp/saved.$run.txt" || fail "the attachment was not saved whole"
  xdotool windowfocus --sync "$win"
  keys Escape ctrl+q
  wait_exit 20
}

# through <proxy log>: the sign-in, the mailbox page and the download went through it.
through() {
  for request in "POST mail.mivra.test:$port /app/login.php" "GET mail.mivra.test:$port /src/boxList.php" \
                 "GET mail.mivra.test:$port /src/download.php"; do
    grep -qxF -- "$request" "$1" || fail "not through the proxy: $request"
  done
}

# The CA in the system's store only (the OpenSSL variable names it; the engine's
# own store does not know it): sign-in, mailbox and download all succeed.
start_devserver --account "$account" --password "$password" --tls-cert "$tmp/ca/server.pem" --tls-key "$tmp/ca/server.key"
profile_for https 127.0.0.1
start_in_env SSL_CERT_FILE="$tmp/ca/ca.pem"
mailbox_and_download https 127.0.0.1
echo "CA in the system store: all three"

# The CA unknown: the sign-in is refused, and nothing was posted.
posts=$(grep -c "POST /app/login.php" "$tmp/devserver.log")
profile_for https 127.0.0.1
start_in_env
login_screen
submit_sign_in "$account" "$password"
wait_line "QNetworkAccessManager 错误: SslHandshakeFailedError"
[ "$(grep -c "POST /app/login.php" "$tmp/devserver.log")" = "$posts" ] ||
  fail "the password was posted to a server that is not trusted"
keys ctrl+q
wait_exit 20
kill "$devserver_pid"
wait "$devserver_pid" 2>/dev/null
echo "CA unknown: refused"

# Proxies, as the system names them: all three requests through the proxy.
start_devserver --account "$account" --password "$password" --quiet
profile_for http mail.mivra.test
start_in_env http_proxy="http://127.0.0.1:$plain_proxy" no_proxy=
mailbox_and_download http mail.mivra.test
through "$tmp/plain.log"
echo "http_proxy: all three through the proxy"

: >"$tmp/plain.log"
profile_for http mail.mivra.test
start_in_env all_proxy="http://127.0.0.1:$plain_proxy" no_proxy=
mailbox_and_download http mail.mivra.test
through "$tmp/plain.log"
echo "all_proxy: all three through the proxy"

: >"$tmp/plain.log"
profile_for http mail.mivra.test
mkdir -p "$profile/.config/glib-2.0/settings"
printf "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=%s\n" \
  "$plain_proxy" >"$profile/.config/glib-2.0/settings/keyfile"
# (The desktop named both ways: libproxy 0.5 follows GNOME's settings only
# where XDG_CURRENT_DESKTOP names GNOME; 0.4 looks at DESKTOP_SESSION.)
start_in_env GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$profile/.config" DESKTOP_SESSION=gnome XDG_CURRENT_DESKTOP=GNOME
mailbox_and_download http mail.mivra.test
through "$tmp/plain.log"
echo "the desktop's settings: all three through the proxy"

: >"$tmp/plain.log"
profile_for http 127.0.0.1
start_in_env all_proxy="http://127.0.0.1:$plain_proxy" no_proxy=127.0.0.1
mailbox_and_download http 127.0.0.1
[ -s "$tmp/plain.log" ] && fail "no_proxy names the server, yet the proxy saw: $(cat "$tmp/plain.log")"
echo "no_proxy: all direct"

# A proxy that wants a password: one dialog, then all three through it.
profile_for http mail.mivra.test
start_in_env http_proxy="http://127.0.0.1:$locked_proxy" no_proxy=
login_screen
submit_sign_in "$account" "$password"
wait_line "代理服务器需要登录: 127.0.0.1:$locked_proxy"
sleep 0.5
type_text proxyuser
keys Tab
type_text 'proxy-Pa55'
keys Return
wait_line "onLoadStop: http://mail.mivra.test:$port/src/boxList.php"
mivra_window
mailbox_drawn
save_first_attachment "$tmp/saved.locked.txt" || fail "the attachment was not saved through the proxy"
[ "$(grep -c "代理服务器需要登录: " "$err")" = 1 ] || fail "not exactly one dialog for the proxy's password"
through "$tmp/locked.log"
echo "a proxy's password: one dialog, then all three through"

# The proxy's password changes while Mivra runs: the mailbox's next page asks
# once (the same question as the sign-in), takes the new one, and keeps it in
# place of the old; the old one is not sent again and again meanwhile.
printf 'proxy-N3w' >"$tmp/locked.password"
refused_before=$(grep -c "^407 " "$tmp/locked.log")
loads=$(grep -c "onLoadStop: http://mail.mivra.test:$port/src/boxList.php" "$err")
xdotool windowfocus --sync "$win"
keys Escape F5
wait_line "代理服务器需要登录: 127.0.0.1:$locked_proxy" 2
sleep 1
# What the proxy refused is forgotten at once, not kept till a new one works.
[ -z "$(secret-tool lookup user "proxy 127.0.0.1:$locked_proxy" server Mivra 2>/dev/null)" ] ||
  fail "the refused proxy password stays in the credential store"
keys ctrl+a
type_text 'proxy-N3w'
keys Return
wait_line "onLoadStop: http://mail.mivra.test:$port/src/boxList.php" $((loads + 1))
grep -q "页面加载失败" "$err" && fail "the mailbox did not load with the new password"
sleep 5
refused=$(( $(grep -c "^407 " "$tmp/locked.log") - refused_before ))
[ "$refused" -le 2 ] || {
  grep "^407 " "$tmp/locked.log" | tail -n "$refused" | sort | uniq -c >&2
  fail "the old password was sent $refused times after the proxy refused it"
}
[ "$(grep -c "代理服务器需要登录: " "$err")" = 2 ] || fail "not exactly one more dialog after the change"
stored=$(secret-tool lookup user "proxy 127.0.0.1:$locked_proxy" server Mivra 2>/dev/null | tail -1)
[ "$stored" = proxy-N3w ] || fail "the credential store does not hold the new proxy password"
xdotool windowfocus --sync "$win"
keys Escape ctrl+q
wait_exit 20
echo "the proxy's password changed: one question, $refused refused requests, the new one kept"

# No console line holds a password.
for secret in "$password" proxy-Pa55 proxy-N3w; do
  grep -lF -- "$secret" "$tmp"/mivra.*.err && fail "a password stands in the clear in the console lines above"
done
echo PASS
