#!/usr/bin/env bash
# Mivra read by a screen reader's client over the accessibility bus (AT-SPI):
# it survives being read from its first moment, its controls have Chinese
# names, its messages are alerts, and the mailbox page's text can be read.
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
keys ctrl+q
wait_exit 20
echo "the mailbox's text"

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
echo PASS
