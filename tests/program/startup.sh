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

# HOME below a plain file: the settings directory cannot be created.
touch "$tmp/file"
status=0
HOME="$tmp/file/home" timeout 30 "$build/bin/Mivra" 2>"$tmp/stderr" || status=$?
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q '^启动失败: ' "$tmp/stderr" || fail "no '启动失败: ' line"
echo PASS
