#!/usr/bin/env bash
# The download benchmark: the application's download code as a whole process
# (download_bench: the transfer, its file written aside and its progress lines)
# against `curl -s -o` of the same body from the same loopback server, the two
# alternated in one hyperfine run. Prints the median wall time and CPU time of
# each, the throughput ratio and the CPU ratio to curl, and the peak resident
# memory of the download process for each size.
#
#   bench/download.sh [sizes in MiB...]     (default: 10 1024; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup
missing=()
for tool in curl hyperfine; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
scripts/build default >/dev/null

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1024)
runs=${RUNS:-5}
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid"; rm -rf "$work"' EXIT
build/bench/bench_server >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

printf '%-8s %10s %10s %10s %10s %8s %8s %14s\n' size "mivra s" "curl s" "mivra cpu" "curl cpu" thruput cpu "peak RSS KiB"
for mib in "${sizes[@]}"; do
  bytes=$((mib * 1024 * 1024))
  url="http://127.0.0.1:$port/bytes/$bytes?filename=bench.bin"
  # Whole processes, alternated (curl, mivra, curl, mivra, ...) after one warm-up each.
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/h.json" \
    "curl -s -o $work/curl.bin $url" "build/bench/download_bench $url $work/ours.bin" >/dev/null
  cmp -s "$work/ours.bin" "$work/curl.bin" || { echo "the two files differ"; exit 1; }
  peak=$( { /usr/bin/time -f '%M' build/bench/download_bench "$url" "$work/ours.bin" >/dev/null 2>"$work/time"; } ; tail -1 "$work/time")
  python3 - "$work/h.json" "$mib" "$peak" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
def figures(r):
    cpu = [u + s for u, s in zip(r["user"] if isinstance(r["user"], list) else [r["user"]] * len(r["times"]),
                                 r["system"] if isinstance(r["system"], list) else [r["system"]] * len(r["times"]))]
    return statistics.median(r["times"]), statistics.median(cpu)
curl_s, curl_cpu = figures(results[0])
ours_s, ours_cpu = figures(results[1])
print(f"{sys.argv[2] + 'MiB':<8} {ours_s:10.3f} {curl_s:10.3f} {ours_cpu:10.3f} {curl_cpu:10.3f} "
      f"{curl_s / ours_s:8.2f} {ours_cpu / curl_cpu:8.2f} {sys.argv[3]:>14}")
PY
  rm -f "$work/ours.bin" "$work/curl.bin"
done
echo "thruput: curl's wall time over ours (1.00 = as fast as curl); cpu: our CPU time over curl's"
