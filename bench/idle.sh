#!/usr/bin/env bash
# Mivra idle in the tray: the real Mivra signs in to the development server
# (whose mailbox page asks about its session once a minute), its window is
# closed into the tray (a tray host and a notification server of the test's
# own, openbox), and for DURATION seconds (default 600) nothing happens. Then:
# the CPU time of all of Mivra's processes over that time as a share of one
# core, and how often each of Mivra's threads woke (its context switches per
# second), busiest first: the main thread's count is the bound on how often a
# timer of Mivra's own fires.
#
#   [DURATION=600] bench/idle.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
bench_tools xdotool openbox
enter_bench_session 1280x1024

build=$PWD/build
set +e
source tests/support/common.sh
duration=${DURATION:-600}
signed_in_to_tray --poll-seconds 60
sleep 5  # the notice, and the page's last work after the window went

# snapshot <file>: each thread of Mivra's process tree: pid, tid, kind/name,
# CPU ticks, context switches.
snapshot() { python3 bench/process_tree.py threads "$pid" >"$1"; }
snapshot "$tmp/before"
sleep "$duration"
snapshot "$tmp/after"
python3 - "$tmp/before" "$tmp/after" "$duration" "$(getconf CLK_TCK)" "$pid" <<'PY'
import sys
def read(path):
    rows = {}
    for line in open(path):
        p, t, name, ticks, switches = line.split()
        rows[(p, t)] = (name, int(ticks), int(switches))
    return rows
before, after = read(sys.argv[1]), read(sys.argv[2])
seconds, hz, main = float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
ticks = sum(a[1] - before.get(k, (None, 0, 0))[1] for k, a in after.items())
print("Idle in the tray for %d s: CPU of all of Mivra's processes %.2f %% of one core" % (seconds, 100.0 * ticks / hz / seconds))
wakes = sorted(((a[2] - before.get(k, (None, 0, 0))[2]) / seconds, k, a[0]) for k, a in after.items())
print("Wake-ups per second, the busiest threads:")
for rate, (p, t), name in reversed(wakes[-12:]):
    print("  %7.2f  %s%s" % (rate, name, "  (Mivra's main thread)" if p == t == main else ""))
PY
keys ctrl+q 2>/dev/null
kill "$pid" 2>/dev/null
