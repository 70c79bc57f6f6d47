#!/usr/bin/env bash
# Without its application library, Mivra says which file it could not load and why,
# and ends with status 1 instead of showing an empty window.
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
echo PASS
