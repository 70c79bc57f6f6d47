#!/usr/bin/env bash
# The download's pace in the real window: Mivra signs in to the development
# mail server under a virtual X server of the given size and scale, and a
# large attachment is clicked and saved as a user saves it, with Enter in the
# save dialog (which opens in the download folder with the proposed name);
# the web engine receives it, Mivra flushes it to disk and puts it in place.
# The time from the save dialog's answer to the file in place (and from the
# click, the page's load start, with the engine's hand-over and the dialog)
# is set against `curl -o` of the same URL followed by an fdatasync of its
# file, right after; likewise the CPU time of all of Mivra's processes from
# the answer against curl's.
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
downloads=$profile/Downloads
mkdir -p "$downloads"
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
# The CPU seconds of Mivra and all of its descendants (the web engine's
# processes), sampled every 0.1 s with the moment (the console's clock) into
# $tmp/cpu: a round's share is read between its first and its last line.
python3 - "$pid" "$tmp/cpu" <<'PY' &
import os, sys, time
ticks = os.sysconf("SC_CLK_TCK")
root, out = int(sys.argv[1]), open(sys.argv[2], "w", buffering=1)
while os.path.exists(f"/proc/{root}"):
    parents, cpu = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        cpu[int(entry)] = (int(fields[11]) + int(fields[12])) / ticks
    tree, grown = {root}, True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grown = True
    out.write(f"{time.monotonic():.3f} {sum(cpu.get(pid, 0) for pid in tree):.2f}\n")
    time.sleep(0.1)
PY

# Rounds of one download in Mivra, then the same with curl; the medians.
rounds=${ROUNDS:-3}
for round in $(seq "$rounds"); do
  click $((200 * scale)) $((228 * scale))  # large.bin
  wait_line "下载文件名: large.bin" "$round"
  window_named 保存文件
  xdotool windowfocus --sync "$found"
  keys Return  # the proposed name, in the download folder
  # Waited for by the end of the console only, every 0.2 s: a search of the
  # whole console would take the cores from the download.
  done_line="下载完成: $downloads/large.bin"
  for _ in $(seq 3000); do
    tail -c 4096 "$err" | grep -qF "$done_line" && [ "$(grep -cF "$done_line" "$err")" -ge "$round" ] && break
    sleep 0.2
  done
  [ "$(grep -cF "$done_line" "$err")" -ge "$round" ] || fail "round $round did not end within 600 s"
  clicked=$(grep -F "onLoadStart: http://127.0.0.1:$port/src/download.php?id=4" "$err" | sed -n "${round}p" | cut -d' ' -f1)
  first=$(grep -F "保存到: " "$err" | sed -n "${round}p" | cut -d' ' -f1)
  last=$(grep -F "$done_line" "$err" | sed -n "${round}p" | cut -d' ' -f1)
  token=$(tail -1 "$tmp/tokens")
  sync
  curl_row=$(python3 - "$tmp/curl.bin" "http://127.0.0.1:$port/src/download.php?id=4&filename=large.bin&ClientToken=$token&username=demo@mivra.test" <<'PY'
import os, resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(["curl", "-s", "-o", sys.argv[1], sys.argv[2]], check=True)
subprocess.run(["sync", "--data", sys.argv[1]], check=True)  # as Mivra flushes its file
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.6f} {usage.ru_utime + usage.ru_stime:.6f}")
PY
)
  cmp -s "$tmp/curl.bin" "$downloads/large.bin" || echo "the two files differ"
  rm -f "$tmp/curl.bin" "$downloads/large.bin"
  echo "$first $last $curl_row $clicked" >>"$tmp/rounds"
  sync
  xdotool windowfocus --sync "$win"
  sleep 0.3
  keys Return  # 确定
  sleep 0.5
done
python3 - "$tmp/rounds" "$tmp/cpu" "$mib" "$screen" "$scale" <<'PY'
import bisect, statistics, sys
samples = [tuple(map(float, line.split())) for line in open(sys.argv[2]) if len(line.split()) == 2]
moments = [t for t, _ in samples]
def cpu_at(t):  # linear between the samples around t
    i = max(1, min(bisect.bisect_left(moments, t), len(samples) - 1))
    (t0, c0), (t1, c1) = samples[i - 1], samples[i]
    return c0 + (c1 - c0) * (t - t0) / (t1 - t0) if t1 > t0 else c1
rows = [[float(x) for x in line.split()] for line in open(sys.argv[1])]
for r in rows:
    print(f"round: mivra {r[1] - r[0]:.2f} s (CPU {cpu_at(r[1]) - cpu_at(r[0]):.2f} s; {r[1] - r[4]:.2f} s from the click), "
          f"curl {r[2]:.2f} s (CPU {r[3]:.2f} s)", file=sys.stderr)
ours = statistics.median(r[1] - r[0] for r in rows)
clicked = statistics.median(r[1] - r[4] for r in rows)
ours_cpu = statistics.median(cpu_at(r[1]) - cpu_at(r[0]) for r in rows)
curl = statistics.median(r[2] for r in rows)
curl_cpu = statistics.median(r[3] for r in rows)
mib, screen, scale = sys.argv[3:]
print(f"{screen} x{scale}: {mib} MiB in {ours:.2f} s from the answer, {clicked:.2f} s from the click (curl {curl:.2f} s), "
      f"throughput {curl / ours:.2f} x curl ({curl / clicked:.2f} x from the click); "
      f"CPU {ours_cpu:.2f} s (curl {curl_cpu:.2f} s), {ours_cpu / curl_cpu:.2f} x curl; medians of {len(rows)} rounds")
PY
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
