#!/usr/bin/env bash
# The real Mivra's start: a first start creates the settings file and its backup
# holding {} and prints the support directory; a start that cannot create its
# settings ends with status 1 and the error, instead of a window without content.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display
screen_reader

mkdir -p "$tmp/home"
HOME="$tmp/home" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!
data="$tmp/home/.local/share/Mivra"
for _ in $(seq 100); do grep -q '^存储目录: ' "$tmp/stderr" && break; sleep 0.1; done
grep -qx "存储目录: $data" "$tmp/stderr" || fail "no '存储目录: $data' line"
[ "$(cat "$data/settings.json")" = "{}" ] || fail "settings.json does not hold {}"
[ "$(cat "$data/settings.bak")" = "{}" ] || fail "settings.bak does not hold {}"
# The profile is the user's alone: its folder 0700, its files 0600.
for item in "$data:700" "$data/settings.json:600" "$data/settings.bak:600" "$data/mivra.lock:600"; do
  [ "$(stat -c %a "${item%:*}")" = "${item##*:}" ] || fail "${item%:*} is $(stat -c %a "${item%:*}"), not ${item##*:}"
done
kill -0 "$pid" || fail "Mivra ended"
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# At the login screen the web view is made ready in a quiet moment; a quit
# after that ends Mivra as cleanly as before, the engine without a warning.
start_devserver --quiet
new_profile
start_mivra
login_screen
wait_line "网页组件已准备好"
keys ctrl+q
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status after the web view was made ready"
grep -q -e "Expect troubles" -e "still not deleted" "$err" && fail "the web engine warned at the end"

# What Mivra and its web engine leave on disk, after a session in the mailbox,
# is the user's alone; so it is again after a start that finds it wider (as an
# earlier version left it, and as new_profile made the settings).
private_profile() {
  local wide
  wide=$(find "$profile/.local/share/Mivra" "$profile/.cache/Mivra" ! -type l -perm /077 2>/dev/null | head -5)
  [ -z "$wide" ] || fail "$1: open to others: $wide"
  [ -e "$profile/.local/share/Mivra/QtWebEngine" ] || fail "$1: no engine data"
}
start_mivra
login_screen
sign_in
keys ctrl+q
wait_exit 20
private_profile "after a session"
chmod -R go+rwX "$profile/.local/share/Mivra"
start_mivra
login_screen
sleep 1
# 删除 of the saved account: the engine lets go of what it kept of it.
"${client[@]}" press "删除" || fail "no 删除 to press"
wait_line "已清除账号的网页数据: demo@mivra.test"
keys ctrl+q
wait_exit 20
private_profile "after a start that found it wider"
[ ! -e "$profile/.cache/Mivra/QtWebEngine/Mivra/Cache" ] || fail "a disk cache was written"

# HOME below a plain file: the settings directory cannot be created. The start
# says why in a message box (its keys: single_instance.sh); a termination
# signal ends it there as well, with status 1.
touch "$tmp/file"
HOME="$tmp/file/home" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!
for _ in $(seq 200); do grep -q '^启动失败: ' "$tmp/stderr" && break; sleep 0.1; done
grep -q '^启动失败: ' "$tmp/stderr" || fail "no '启动失败: ' line"
kill -TERM "$pid"
wait_exit 10
[ "$status" = 1 ] || fail "exit status $status, expected 1"
echo PASS
