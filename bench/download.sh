#!/usr/bin/env bash
# The download benchmark: the path a download takes, as a whole process
# (download_bench: a page offers the file, the web engine receives it and
# writes it beside the chosen path, the mailbox's code flushes it and puts it
# in place, with its progress lines) against `curl -s -o` of the same body
# from the same loopback server followed by an fdatasync of its file (`sync
# --data`), the two alternated run by run, under a virtual X server. Prints
# the median wall time and CPU time of each process (the engine's start
# included), the time of the transfer alone in download_bench (from the save
# dialog's answer to the file in place), the throughput ratio and the CPU
# ratio to curl, and the peak resident memory of the download process.
#
#   bench/download.sh [sizes in MiB...]     (default: 10 1024; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
bench_tools curl hyperfine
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

printf '%-8s %10s %10s %10s %10s %10s %8s %8s %14s\n' size "mivra s" transfer "curl s" "mivra cpu" "curl cpu" thruput cpu "peak RSS KiB"
for mib in "${sizes[@]}"; do
  bytes=$((mib * 1024 * 1024))
  url="http://127.0.0.1:$port/bytes/$bytes?filename=bench.bin"
  base="http://127.0.0.1:$port"
  # Whole processes, alternated run by run (hyperfine itself runs all of one
  # command before the next): curl and ours in turns, the order swapped each
  # round, after one warm-up; each run starts with the earlier runs' dirty
  # pages written back (sync), so that no run pays for the one before it.
  curl_cmd="sh -c 'curl -s -o $work/curl.bin $url && sync --data $work/curl.bin'"
  ours_cmd="$program $base $bytes $work/ours.bin"
  for round in $(seq 0 "$runs"); do
    if [ $((round % 2)) = 0 ]; then pair=("$curl_cmd" "$ours_cmd"); else pair=("$ours_cmd" "$curl_cmd"); fi
    [ "$round" = 0 ] && json=/dev/null || json=$work/h.$round.json
    hyperfine -N --runs 1 --prepare sync --export-json "$json" "${pair[@]}" >/dev/null
  done
  cmp -s "$work/ours.bin" "$work/curl.bin" || { echo "the two files differ"; exit 1; }
  read -r transfer peak < <("$program" "$base" "$bytes" "$work/ours.bin" 2>/dev/null | awk '{print $4, $8}')
  python3 - "$mib" "$peak" "$transfer" "$work"/h.*.json <<'PY'
import json, statistics, sys
runs = {"curl": ([], []), "ours": ([], [])}
for path in sys.argv[4:]:
    for r in json.load(open(path))["results"]:
        side = runs["curl" if "curl " in r["command"] else "ours"]
        side[0].append(r["times"][0])
        side[1].append(r["user"] + r["system"])
curl_s, curl_cpu = (statistics.median(v) for v in runs["curl"])
ours_s, ours_cpu = (statistics.median(v) for v in runs["ours"])
print(f"{sys.argv[1] + 'MiB':<8} {ours_s:10.3f} {float(sys.argv[3]):10.3f} {curl_s:10.3f} {ours_cpu:10.3f} {curl_cpu:10.3f} "
      f"{curl_s / ours_s:8.2f} {ours_cpu / curl_cpu:8.2f} {sys.argv[2]:>14}")
PY
  rm -f "$work/ours.bin" "$work/curl.bin" "$work"/h.*.json
done
echo "thruput: curl's wall time over ours (1.00 = as fast as curl); cpu: our CPU time over curl's; transfer: download_bench's own"
