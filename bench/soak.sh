#!/usr/bin/env bash
# Soak: 200 sign-ins and 200 downloads (failures among them) against the
# development mail server in one process; prints the resident memory every 50
# runs. Memory must not grow with the number of runs.
#
#   bench/soak.sh [runs]     (default 400)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-400}
source bench/session.sh
enter_bench_session 1280x1024 "$runs"
port_file=$(mktemp)
build/bin/mivra-devserver --port 0 --quiet --password soak-pass >"$port_file" &
server=$!
trap 'kill $server; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
build/bench/soak "$(head -1 "$port_file")" demo@mivra.test soak-pass "$runs" 2>"${SOAK_LOG:-/dev/null}"
