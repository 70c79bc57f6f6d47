#!/usr/bin/env bash
# A writer killed at random points while it rewrites the settings file, 200
# times: each following start recovers a complete value (the last or an earlier
# one), never an empty set once a value had been saved.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
writer=$build/tests/settings_writer
previous=0
recoveries=0
for round in $(seq 200); do
  dir=$tmp/round
  rm -rf "$dir"
  mkdir -p "$dir"
  coproc WRITER { exec "$writer" "$dir" 100000000; }
  read -r -t 10 line <&"${WRITER[0]}" || fail "round $round: the writer did not save"
  [ "$line" = saved ] || fail "round $round: the writer said '$line'"
  sleep "0.$(printf '%03d' $((RANDOM % 60)))"
  kill -KILL "$WRITER_PID"
  wait "$WRITER_PID" 2>/dev/null
  recovered=$(timeout 20 "$writer" "$dir" 0 2>"$tmp/reader.err") ||
    fail "round $round: the reader did not end by itself ($recovered)"
  grep -q '设置文件已损坏' "$tmp/reader.err" && recoveries=$((recoveries + 1))
  case "$recovered" in
    n=[1-9]*) ;;
    *) fail "round $round: recovered '$recovered'; main $(cat "$dir/settings.json") backup $(cat "$dir/settings.bak")" ;;
  esac
  value=${recovered#n=}
  [ "$value" -gt 0 ] 2>/dev/null || fail "round $round: '$value' is not a value that was written"
  previous=$value
done
echo "200 rounds, $recoveries of them from the backup, last recovered n=$previous"
echo PASS
