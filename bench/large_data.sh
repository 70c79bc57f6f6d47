#!/usr/bin/env bash
# A file of N MiB in a data: address, offered by a frame of another site on
# the development server's page of frames and clicked by the user: Mivra
# refuses it at once. Printed: how long from the click to the refusal (most of
# it the page's own script making the address), and the resident memory of
# Mivra's own main process before the click and at its highest until 2 s after
# the refusal (sampled every 50 ms), with the size of the address's text;
# medians of ROUNDS (default 3).
#
#   bench/large_data.sh [MiB]     (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-300}
source bench/session.sh
enter_bench_session 1280x1024 "$mib"

build=$PWD/build
set +e
source tests/support/common.sh
start_devserver --data-mib "$mib" --quiet
new_profile
start_mivra
login_screen
sign_in
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }  # KiB
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
: >"$tmp/rows"
for round in $(seq "${ROUNDS:-3}"); do
  traps=$(grep -c "onLoadStop: http://127.0.0.1:$port/src/traps.php" "$err")
  mivra_window
  if [ "$round" = 1 ]; then click 760 613; else keys F5; fi
  wait_line "onLoadStop: http://127.0.0.1:$port/src/traps.php" $((traps + 1))
  sleep 3
  refused=$(grep -c "拒绝下载: 网页地址中的文件超过 2 MiB" "$err")
  before=$(rss)
  start=$(date +%s%N)
  xdotool windowfocus --sync "$win"
  click 189 555
  peak=$before
  took=
  after=0
  for _ in $(seq 1200); do
    now=$(rss)
    [ "$now" -gt "$peak" ] && peak=$now
    if [ -z "$took" ] && [ "$(grep -c "拒绝下载: 网页地址中的文件超过 2 MiB" "$err")" -gt "$refused" ]; then
      took=$((($(date +%s%N) - start) / 1000000))
    fi
    [ -n "$took" ] && after=$((after + 1))
    [ "$after" -ge 40 ] && break  # 2 s after the refusal
    sleep 0.05
  done
  [ -n "$took" ] || fail "round $round: no refusal within 60 s"
  keys Return  # the failure's 确定
  echo "$took $before $peak" >>"$tmp/rows"
  echo "round $round: refused after $took ms; main process $((before / 1024)) MiB before, at most $((peak / 1024)) MiB after"
done
took=$(cut -d' ' -f1 "$tmp/rows" | median)
before=$(cut -d' ' -f2 "$tmp/rows" | median)
peak=$(cut -d' ' -f3 "$tmp/rows" | median)
growth=$(awk '{print $3 - $2}' "$tmp/rows" | median)
echo "data: file of $mib MiB (its address $((mib * 4 / 3)) MiB of text), medians of ${ROUNDS:-3}:" \
  "refused after $took ms; Mivra's main process $((before / 1024)) MiB before the click," \
  "at most $((peak / 1024)) MiB after it (grew $((growth / 1024)) MiB)"
keys ctrl+q
wait_exit 20
