#!/usr/bin/env bash
# The login form holds the password: a server that answers it with a redirect
# to another origin (another port here) sends it nowhere. At the login screen
# the sign-in fails with the reason; at a silent renewal the renewal fails and
# the login screen says why. A redirect within the server's own origin signs
# in as before. The other port notes anything that reaches it.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

account=demo@mivra.test
password='r3direct-Pa55'
start_devserver --account "$account" --password "$password"
new_profile
mailbox="onLoadStop: http://127.0.0.1:$port/src/boxList.php?ClientToken=******&username=$account"

# The other origin: a listener on 127.0.0.1 that writes down every connection
# and every byte it is sent.
/usr/bin/python3 -c '
import socket, sys
log = open(sys.argv[1], "ab", buffering=0)
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    log.write(b"connection\n")
    connection.settimeout(2)
    try:
        while chunk := connection.recv(65536):
            log.write(chunk)
    except OSError:
        pass
    connection.close()
' "$tmp/peer.log" >"$tmp/peer.port" &
for _ in $(seq 50); do [ -s "$tmp/peer.port" ] && break; sleep 0.1; done
peer=$(head -1 "$tmp/peer.port")
[ -n "$peer" ] || fail "the other origin's listener did not start"
touch "$tmp/peer.log"
foreign="网络错误: 服务器把登录转到了另一个地址（127.0.0.1:$peer），密码未发送"
untouched() { [ ! -s "$tmp/peer.log" ] || fail "$1: the other origin received: $(head -c 300 "$tmp/peer.log")"; }

start_mivra
login_screen

# The first sign-in.
control "login-redirect?to=http://127.0.0.1:$peer/app/login.php&status=307"
submit_sign_in "$account" "$password"
wait_alert "$foreign"
wait_line "ForeignRedirect"
untouched "the first sign-in"
[ "$(grep -c -F -- "$mailbox" "$err")" = 0 ] || fail "the first sign-in opened the mailbox"
echo "first sign-in: a redirect to another origin refused"

# Within the same origin: followed, the form posted again.
control "login-redirect?to=%2Fapp%2Flogin.php%3Fredirected%3D1&status=307"
redirected=$(requests "POST /app/login.php 307")
sleep 1.2  # the toast, modal for its second
mivra_window
keys Return
wait_line "$mailbox"
[ "$(requests "POST /app/login.php 307")" = $((redirected + 1)) ] || fail "no redirect within the origin"
[ "$(requests "POST /app/login.php 200")" = 1 ] || fail "the same-origin redirect was not posted again"
echo "first sign-in: a redirect within the origin followed"

# Silent renewals, one status a row; the saved account signs in again after each.
loads=1
for status in 307 308 302; do
  mivra_window
  mailbox_drawn
  control "login-redirect?to=http://127.0.0.1:$peer/app/login.php&status=$status"
  failures=$(grep -c -F "重新登录失败" "$err")
  control expire
  keys F5
  wait_line "重新登录失败" $((failures + 1))
  wait_alert "$foreign"
  wait_text "登录$account"
  untouched "a renewal answered with $status"
  control "login-redirect"
  sleep 1.2
  mivra_window
  keys Return
  loads=$((loads + 1))
  wait_line "$mailbox" "$loads"
  echo "renewal: a $status to another origin refused, the login screen with the reason"
done
keys ctrl+q
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status"
untouched "at the end"
echo PASS
