#!/usr/bin/env bash
# Without its application library, Mivra says which file it could not load and why,
# and ends with status 1 instead of showing an empty window; --version without
# the web engine module says its own version and which module it could not load.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
mkdir -p "$tmp/bin"
cp "$build/bin/Mivra" "$tmp/bin/Mivra"

status=0
HOME="$tmp" QT_QPA_PLATFORM=offscreen timeout 30 "$tmp/bin/Mivra" 2>"$tmp/stderr" || status=$?
cat "$tmp/stderr"
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q "^无法运行应用程序库 $tmp/lib/x86_64-linux-gnu/mivra/libApp.so: 文件不存在" "$tmp/stderr" ||
  fail "the error does not name the library's path and the reason"

# --version: the engine's versions come from its module; without it, Mivra's
# own version is still said, then which module could not be loaded.
"$build/bin/Mivra" --version >"$tmp/version" 2>&1 || fail "--version: $(cat "$tmp/version")"
grep -qx "网页引擎: Chromium [0-9][0-9.]*（安全补丁 [0-9][0-9.]*）" "$tmp/version" ||
  fail "--version names no engine: $(cat "$tmp/version")"
status=0
"$tmp/bin/Mivra" --version >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
[ "$status" = 1 ] || fail "--version without the module: exit status $status, expected 1"
grep -qx "Mivra [0-9.]*" "$tmp/stdout" || fail "--version without the module: $(cat "$tmp/stdout")"
grep -q "^无法载入网页引擎: .*$tmp/lib/x86_64-linux-gnu/mivra/libMivraWebEngine.so" "$tmp/stderr" ||
  fail "--version without the module does not name it: $(cat "$tmp/stderr")"
echo PASS
