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
/usr/bin/python3 tests/support/desktop_services.py "$tmp/desktop.log" >"$tmp/desktop.out" 2>&1 &
for _ in $(seq 50); do grep -q ready "$tmp/desktop.out" && break; sleep 0.1; done
unset XDG_CONFIG_HOME
start_window_manager
start_devserver --quiet --poll-seconds 60
new_profile
start_mivra
login_screen
sign_in
wait_line "托盘图标已显示"
mivra_window
keys alt+F4
wait_line "窗口已隐藏，Mivra 在后台运行"
sleep 5  # the notice, and the page's last work after the window went

# snapshot <file>: each process and thread of Mivra's tree: pid, tid, name,
# CPU ticks (user + system), context switches (voluntary + not).
snapshot() {
  python3 - "$pid" >"$1" <<'PY'
import os, sys
children = {}
for p in filter(str.isdigit, os.listdir("/proc")):
    try:
        ppid = int(open("/proc/%s/stat" % p).read().rsplit(")", 1)[1].split()[1])
    except OSError:
        continue
    children.setdefault(ppid, []).append(int(p))
todo = [int(sys.argv[1])]
while todo:
    p = todo.pop()
    todo += children.get(p, [])
    try:
        words = open("/proc/%d/cmdline" % p).read().replace("\0", " ").split()
        kind = next((w for w in words if w.startswith("--type=")), "Mivra")
        for t in os.listdir("/proc/%d/task" % p):
            stat = open("/proc/%d/task/%s/stat" % (p, t)).read()
            name = stat[stat.index("(") + 1:stat.rindex(")")].replace(" ", "_")
            fields = stat.rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])
            switches = sum(int(line.split()[1]) for line in open("/proc/%d/task/%s/status" % (p, t))
                           if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            print(p, t, kind.replace("--type=", "") + "/" + name, ticks, switches)
    except OSError:
        pass
PY
}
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
