#!/usr/bin/env bash
# The download's pace in the real window: Mivra signs in to the development
# mail server under a virtual X server of the given size and scale, saves a
# large attachment through the save dialog, and the time from its first to its
# last progress line is set against `curl -o` of the same URL, right after.
#
#   bench/download_window.sh [WIDTHxHEIGHT [SCALE [MiB]]]   (default 1440x900 1 512; ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
screen=${1:-1440x900}
scale=${2:-1}
mib=${3:-512}
[[ $scale =~ ^[1-9]$ ]] || { echo "SCALE is a whole number (the clicks are placed by it)" >&2; exit 2; }
source bench/session.sh
bench_tools curl
enter_bench_session "$screen" "$screen" "$scale" "$mib"

build=$PWD/build
set +e
source tests/support/common.sh
start_devserver --large-bytes $((mib << 20)) --token-log "$tmp/tokens" --quiet
new_profile
# Each line of the console with the moment it arrived: read in blocks at most
# every 5 ms (a moment within 5 ms), so that stamping 16,000 lines per round
# takes little of the two cores that the download, the server and the X server
# share; curl has no such reader beside it (a line-by-line reader lagged).
run=1
err=$tmp/mivra.1.err
HOME="$profile" QT_SCALE_FACTOR=$scale "$build/bin/Mivra" 2> >(python3 -u -c '
import os, sys, time
out = open(sys.argv[1], "wb", buffering=0)
rest = b""
while True:
    block = os.read(0, 1 << 20)
    if not block:
        break
    stamp = b"%.6f " % time.monotonic()
    lines = (rest + block).split(b"\n")
    rest = lines.pop()
    out.write(b"".join(stamp + line + b"\n" for line in lines))
    time.sleep(0.005)' "$err") &
pid=$!
mivra_window
sleep 1.5  # the login screen, whatever the window's size
sign_in
# Rounds of one download in Mivra, then the same with curl; the medians.
rounds=${ROUNDS:-3}
for round in $(seq "$rounds"); do
  click $((200 * scale)) $((228 * scale))  # large.bin
  wait_line "下载文件名: large.bin" "$round"
  window_named 保存文件
  xdotool windowfocus --sync "$found"
  keys ctrl+a
  type_text "$tmp/large.bin"
  keys Return
  if [ "$round" -gt 1 ]; then sleep 0.6; keys alt+y; fi  # replace the last round's file
  total=$((mib << 20))
  # Waited for by the end of the console only, every 0.2 s: a search of the
  # whole console (16,000 lines a round) would take the cores from the download.
  done_line="下载进度: $total / $total"
  for _ in $(seq 3000); do
    tail -c 4096 "$err" | grep -qF "$done_line" && [ "$(grep -cF "$done_line" "$err")" -ge "$round" ] && break
    sleep 0.2
  done
  [ "$(grep -cF "$done_line" "$err")" -ge "$round" ] || fail "round $round did not end within 600 s"
  first=$(grep -F -e "保存到: " -e "下载进度: " "$err" | awk -v r="$round" '/保存到: / {n++} n == r && /下载进度: / {print $1; exit}')
  last=$(grep -F "下载进度: $total / $total" "$err" | sed -n "${round}p" | cut -d' ' -f1)
  token=$(tail -1 "$tmp/tokens")
  sync
  start=$(date +%s%N)
  curl -s -o "$tmp/curl.bin" "http://127.0.0.1:$port/src/download.php?id=4&filename=large.bin&ClientToken=$token&username=demo@mivra.test"
  end=$(date +%s%N)
  cmp -s "$tmp/curl.bin" "$tmp/large.bin" || echo "the two files differ"
  rm -f "$tmp/curl.bin"
  echo "$first $last $start $end" >>"$tmp/rounds"
  sync
  xdotool windowfocus --sync "$win"
  sleep 0.3
  keys Return  # 确定
  sleep 0.5
done
awk '{printf "round: mivra %.2f s, curl %.2f s\n", $2 - $1, ($4 - $3) / 1e9}' "$tmp/rounds" >&2
python3 - "$tmp/rounds" "$mib" "$screen" "$scale" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
ours = statistics.median(float(r[1]) - float(r[0]) for r in rows)
curl = statistics.median((int(r[3]) - int(r[2])) / 1e9 for r in rows)
mib, screen, scale = sys.argv[2:]
print(f"{screen} x{scale}: {mib} MiB in {ours:.2f} s (curl {curl:.2f} s), throughput {curl / ours:.2f} x curl, "
      f"medians of {len(rows)} rounds")
PY
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
