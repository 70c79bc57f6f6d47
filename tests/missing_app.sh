#!/usr/bin/env bash
# Without its application library, Mivra says which file it could not load and why,
# and ends with status 1 instead of showing an empty window.
set -u
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
cp "$build/bin/Mivra" "$tmp/bin/Mivra"

status=0
HOME="$tmp" QT_QPA_PLATFORM=offscreen timeout 30 "$tmp/bin/Mivra" 2>"$tmp/stderr" || status=$?
cat "$tmp/stderr"
[ "$status" = 1 ] || { echo "FAIL: exit status $status, expected 1"; exit 1; }
grep -q "$tmp/lib/libApp.so" "$tmp/stderr" || { echo "FAIL: the error does not name the library's path"; exit 1; }
grep -q "No such file or directory" "$tmp/stderr" || { echo "FAIL: the error does not give the loader's reason"; exit 1; }
echo PASS
