#!/usr/bin/env bash
# An orderly quit finishes the settings rewrite that is still pending: the file
# holds the last value written just before the quit.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
for count in 1 20 200; do
  rm -f "$tmp"/settings.*
  "$build/tests/settings_writer" "$tmp" "$count" >/dev/null || fail "writer exited with $?"
  for file in settings.json settings.bak; do
    got=$(cat "$tmp/$file")
    [ "$got" = "{\"n\":\"$count\"}" ] || fail "$file holds '$got' after $count writes"
  done
done
echo PASS
