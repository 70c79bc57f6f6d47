#!/usr/bin/env bash
# Start-up benchmark under a virtual X server: time from process start to the
# login screen's first frame and resident memory there, for Mivra and for a bare
# Qt Widgets window built in the same tree (with and without the shared GL
# contexts that the web engine needs). Median of N runs (default 15).
#
#   bench/startup.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
if [ -z "${MIVRA_BENCH_SESSION:-}" ]; then
  scripts/setup
  scripts/build default >/dev/null
  [ "$(id -u)" != 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
  export MIVRA_BENCH_SESSION=1
  # The session's secret service keeps its keyring under HOME: a throwaway one.
  session_home=$(mktemp -d)
  trap 'rm -rf "$session_home"' EXIT
  export HOME=$session_home
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- scripts/in-session "$0" "$runs"
  exit
fi

measure() {
  local mode=$1 home
  home=$(mktemp -d)
  for _ in $(seq "$runs"); do
    rm -rf "${home:?}"/.[!.]* "${home:?}"/* 2>/dev/null || true
    T0=$(date +%s%N) HOME="$home" build/bench/startup_bench "$mode" 2>/dev/null
  done | sort -n -k2 | awk -v mode="$mode" '
    { ms[NR] = $2; rss[NR] = $4; web = $6 }
    END { m = int((NR + 1) / 2); printf "%-8s %10.1f %10d %8s\n", mode, ms[m], rss[m], web }'
  rm -rf "$home"
}

printf '%-8s %10s %10s %8s\n' "program" "frame ms" "RSS KiB" "engine"
for mode in mivra bare bare-gl; do measure "$mode"; done
