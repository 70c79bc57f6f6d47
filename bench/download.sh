#!/usr/bin/env bash
# The download benchmark: a body from a loopback server written to disk by the
# application's download code, against `curl -o` of the same body in the same
# run. Prints throughput, the ratio to curl, and peak RSS for each size.
#
#   bench/download.sh [sizes in MiB...]     (default: 10 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup
command -v curl >/dev/null || { apt-get update -q && apt-get install -y -q --no-install-recommends curl; }
scripts/build default >/dev/null

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1024)
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid"; rm -rf "$work"' EXIT
build/bench/bench_server >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

printf '%-8s %12s %12s %8s %14s\n' "size" "mivra MiB/s" "curl MiB/s" "ratio" "peak RSS KiB"
for mib in "${sizes[@]}"; do
  bytes=$((mib * 1024 * 1024))
  url="http://127.0.0.1:$port/bytes/$bytes?filename=bench.bin"
  # Best of three for each, alternating, so that both meet the same machine.
  best_ours=0 best_curl=0 rss=0
  for _ in 1 2 3; do
    read -r _ _ _ _ _ ours _ peak < <(build/bench/download_bench "$url" "$work/ours.bin" 2>/dev/null)
    start=$(date +%s%N)
    curl -s -o "$work/curl.bin" "$url"
    end=$(date +%s%N)
    theirs=$(awk -v b="$bytes" -v ns=$((end - start)) 'BEGIN { printf "%.1f", b / (ns / 1e9) / 1048576 }')
    best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN { print (b > a ? b : a) }')
    best_curl=$(awk -v a="$best_curl" -v b="$theirs" 'BEGIN { print (b > a ? b : a) }')
    rss=$(( peak > rss ? peak : rss ))
    cmp -s "$work/ours.bin" "$work/curl.bin" || { echo "the two files differ"; exit 1; }
    rm -f "$work/ours.bin" "$work/curl.bin"
  done
  ratio=$(awk -v a="$best_ours" -v b="$best_curl" 'BEGIN { printf "%.2f", a / b }')
  printf '%-8s %12s %12s %8s %14s\n' "${mib}MiB" "$best_ours" "$best_curl" "$ratio" "$rss"
done
