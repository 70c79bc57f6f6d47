#!/usr/bin/env bash
# The download benchmark: the path a download takes, as a whole process
# (download_bench: a page offers the file, the web engine receives it and
# writes it beside the chosen path, the mailbox's code flushes it and puts it
# in place, with its progress lines) against `curl -s -o` of the same body
# from the same loopback server followed by an fdatasync of its file (`sync
# --data`), and against Debian's chromium saving the same body (headless, in
# a throwaway profile, driven over its DevTools port by
# chromium_download.py, which writes the file's data back as well; its start
# and end included), the three alternated run by run, under a virtual X
# server. Prints the median wall time and CPU time of each process (the
# engine's start included), the time of the transfer alone in download_bench
# (from the save dialog's answer to the file in place), the ratios of wall
# and CPU time to curl's and to chromium's, and the peak resident memory of
# the download process.
#
#   bench/download.sh [sizes in MiB...]     (default: 10 1024; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
bench_tools curl hyperfine chromium
enter_bench_session 1280x1024 "$@"

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1024)
runs=${RUNS:-5}
# DOWNLOAD_BENCH: another build's download_bench instead of this one's.
program=${DOWNLOAD_BENCH:-build/bench/download_bench}
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid"; rm -rf "$work"' EXIT
build/bench/bench_server >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

printf '%-8s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s %7s %13s\n' size "mivra s" transfer "curl s" "chrom s" \
  "mivra cpu" "curl cpu" "chrom cpu" "wall/c" "cpu/c" "wall/ch" "cpu/ch" "peak RSS KiB"
for mib in "${sizes[@]}"; do
  bytes=$((mib * 1024 * 1024))
  url="http://127.0.0.1:$port/bytes/$bytes?filename=bench.bin"
  base="http://127.0.0.1:$port"
  # Whole processes, alternated run by run (hyperfine itself runs all of one
  # command before the next): curl, ours and chromium in turns, the order
  # rotated each round, after one warm-up round; each run starts with the
  # earlier runs' dirty pages written back (sync), so that no run pays for
  # the one before it; chromium's file is compared and removed after each
  # round.
  curl_cmd="sh -c 'curl -s -o $work/curl.bin $url && sync --data $work/curl.bin'"
  ours_cmd="$program $base $bytes $work/ours.bin"
  chromium_cmd="python3 bench/chromium_download.py $url $work/chromium"
  commands=("$curl_cmd" "$ours_cmd" "$chromium_cmd")
  for round in $(seq 0 "$runs"); do
    shift_by=$((round % 3))
    order=("${commands[@]:shift_by}" "${commands[@]:0:shift_by}")
    [ "$round" = 0 ] && json=/dev/null || json=$work/h.$round.json
    hyperfine -N --runs 1 --prepare sync --export-json "$json" "${order[@]}" >/dev/null
    cmp -s "$work/ours.bin" "$work/curl.bin" || { echo "the two files differ"; exit 1; }
    cmp -s "$work/curl.bin" "$work"/chromium/* || { echo "chromium's file differs"; exit 1; }
    rm -rf "$work/chromium"
  done
  read -r transfer peak < <("$program" "$base" "$bytes" "$work/ours.bin" 2>/dev/null | awk '{print $4, $8}')
  python3 - "$mib" "$peak" "$transfer" "$work"/h.*.json <<'PY'
import json, statistics, sys
runs = {"curl": ([], []), "ours": ([], []), "chromium": ([], [])}
for path in sys.argv[4:]:
    for r in json.load(open(path))["results"]:
        side = runs["curl" if "curl " in r["command"] else "chromium" if "chromium_download" in r["command"] else "ours"]
        side[0].append(r["times"][0])
        side[1].append(r["user"] + r["system"])
curl_s, curl_cpu = (statistics.median(v) for v in runs["curl"])
ours_s, ours_cpu = (statistics.median(v) for v in runs["ours"])
chrom_s, chrom_cpu = (statistics.median(v) for v in runs["chromium"])
print(f"{sys.argv[1] + 'MiB':<8} {ours_s:9.3f} {float(sys.argv[3]):9.3f} {curl_s:9.3f} {chrom_s:9.3f} {ours_cpu:9.3f} "
      f"{curl_cpu:9.3f} {chrom_cpu:9.3f} {ours_s / curl_s:7.2f} {ours_cpu / curl_cpu:7.2f} {ours_s / chrom_s:7.2f} "
      f"{ours_cpu / chrom_cpu:7.2f} {sys.argv[2]:>13}")
PY
  rm -rf "$work/ours.bin" "$work/curl.bin" "$work"/h.*.json "$work/chromium"
done
echo "wall/c, cpu/c: our wall and CPU time over curl's (+ sync); wall/ch, cpu/ch: over chromium's; transfer: download_bench's own"
