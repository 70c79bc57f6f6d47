#!/usr/bin/env bash
# The start-up benchmark, under a virtual X server with a warm secret service
# and a fresh profile for each run.
#
# From outside, as a user meets it: the time from the process's start until its
# purple sign-in button is on the X server's screen (bench/frame_probe.py reads
# the screen), and the resident memory at that moment, for Mivra and for three
# reference programs (startup_bench bare, bare-gl, bare-rhi: a window with a
# field and a button; the second with the shared GL contexts that a web-engine
# program must set; the third, in addition, made for GL content from the start,
# as Mivra's window is so that the web view joins it without a new native
# window). The four alternate, run after run; medians of N runs (default 9).
#
# From inside: Mivra's stages, from the process's start (startup_bench mivra).
#
#   bench/startup.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
source bench/session.sh
enter_bench_session 1280x1024 "$runs"

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
row=352  # the screen row of the sign-in button in a 1280x1024 screen
for _ in $(seq "$runs"); do
  for program in mivra bare bare-gl bare-rhi; do
    rm -rf "${profile:?}"/.[!.]* "${profile:?}"/* 2>/dev/null || true
    case $program in
      mivra) command=(build/bin/Mivra) ;;
      *) command=(build/bench/startup_bench "$program") ;;
    esac
    echo "$program $(HOME="$profile" /usr/bin/python3 bench/frame_probe.py "$row" "#673ab7" -- "${command[@]}")"
  done
done >"$profile.outside"
for _ in $(seq "$runs"); do
  rm -rf "${profile:?}"/.[!.]* "${profile:?}"/* 2>/dev/null || true
  T0=$(date +%s%N) HOME="$profile" build/bench/startup_bench mivra 2>/dev/null
done >"$profile.inside"

python3 - "$profile.outside" "$profile.inside" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print("From outside: process start to the sign-in button on the screen (medians)")
print("%-9s %10s %10s %8s" % ("program", "ms", "RSS MiB", "engine"))
figures = {}
for program in ("mivra", "bare", "bare-gl", "bare-rhi"):
    mine = [r for r in rows if r[0] == program and r[1] == "ms"]
    ms = statistics.median(float(r[2]) for r in mine)
    rss = statistics.median(int(r[4]) for r in mine) / 1024
    figures[program] = (ms, rss)
    print("%-9s %10.0f %10.0f %8s" % (program, ms, rss, "yes" if any(r[6] == "yes" for r in mine) else "no"))
ms, rss = figures["mivra"]
for reference in ("bare-gl", "bare-rhi"):
    ref_ms, ref_rss = figures[reference]
    print("mivra less the 100 ms reveal delay against %s: time %.2f x, memory %.2f x"
          % (reference, (ms - 100) / ref_ms, rss / ref_rss))
stages = {}
for line in open(sys.argv[2]):
    stage, value = line.rstrip("\n").split("\t")
    stages.setdefault(stage, []).append(float(value))
print("\nFrom inside: Mivra's stages, ms since the process started (medians)")
previous = 0.0
for stage, values in stages.items():
    value = statistics.median(values)
    if stage == "rss_kib":
        print("%-20s %8.0f MiB" % ("RSS at first paint", value / 1024))
    else:
        print("%-20s %8.1f  (+%.1f)" % (stage, value, value - previous))
        previous = value
PY
rm -f "$profile.outside" "$profile.inside"
