#!/usr/bin/env bash
# The real Mivra's start: a first start creates the settings file and its backup
# holding {} and prints the support directory; a start that cannot create its
# settings ends with status 1 and the error, instead of a window without content.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

mkdir -p "$tmp/home"
HOME="$tmp/home" "$build/bin/Mivra" 2>"$tmp/stderr" &
pid=$!
data="$tmp/home/.local/share/Mivra"
for _ in $(seq 100); do grep -q '^存储目录: ' "$tmp/stderr" && break; sleep 0.1; done
grep -qx "存储目录: $data" "$tmp/stderr" || fail "no '存储目录: $data' line"
[ "$(cat "$data/settings.json")" = "{}" ] || fail "settings.json does not hold {}"
[ "$(cat "$data/settings.bak")" = "{}" ] || fail "settings.bak does not hold {}"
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
