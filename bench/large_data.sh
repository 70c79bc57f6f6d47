#!/usr/bin/env bash
# A file of N MiB in a data: address, by each way that a document has to it,
# from a frame of another site on the development server's page of frames
# (box 10) and from a page of the mail server's own (/src/large.php): a link
# added to the document and clicked ("clicked": the user's click on the box),
# a link that is not in the document ("detached"), one in a closed shadow root
# ("shadow"), the document's own navigation ("navigate"), a new window
# ("open"); each started by the user's click on its button. Printed a line
# each: the resident memory of Mivra's own main process before the click, at
# its highest after it and at the end (sampled every 50 ms, until 2 s after
# Mivra said what became of it, or SECONDS_AFTER, default 30), and what Mivra
# said of it; medians of ROUNDS (default 3).
# LOG=file keeps Mivra's standard error, each line cut short; ONLY="frame:detached
# page:open" measures only those.
#
#   bench/large_data.sh [MiB]     (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-300}
source bench/session.sh
enter_bench_session 1280x1024 "$mib"

build=$PWD/build
set +e
source tests/support/common.sh
start_devserver --data-mib "$mib" --quiet
new_profile
start_mivra
login_screen
sign_in
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }  # KiB
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
seconds=${SECONDS_AFTER:-30}
traps="onLoadStop: http://127.0.0.1:$port/src/traps.php"
large="onLoadStop: http://127.0.0.1:$port/src/large.php"
click 760 613
wait_line "$traps"

# measure <place> <route> <x> <y> <loaded line>: the rounds of one way.
measure() {
  local place=$1 route=$2 x=$3 y=$4 loaded=$5 round loads before peak now end offset said
  [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" $place:$route "* ]] || return 0
  : >"$tmp/rows"
  for round in $(seq "${ROUNDS:-3}"); do
    loads=$(grep -c -F "$loaded" "$err")
    mivra_window
    keys F5
    wait_line "$loaded" $((loads + 1))
    sleep 3
    offset=$(stat -c %s "$err")
    before=$(rss)
    xdotool windowfocus --sync "$win"
    click "$x" "$y"
    peak=$before
    after=-1
    for _ in $(seq $((seconds * 20))); do
      now=$(rss)
      [ "$now" -gt "$peak" ] && peak=$now
      # Once Mivra has said what became of it: 2 s more.
      if [ "$after" -lt 0 ] && tail -c +$((offset + 1)) "$err" | cut -c1-40 | grep -q -E '^(拒绝|_showErrorDialog|下载文件名)'; then
        after=0
      fi
      [ "$after" -ge 0 ] && after=$((after + 1))
      [ "$after" -ge 40 ] && break
      sleep 0.05
    done
    end=$(rss)
    [ -z "${LOG:-}" ] || cut -c1-300 "$err" >"$LOG"
    # What Mivra said, each line cut short (an address may be the whole file).
    said=$(tail -c +$((offset + 1)) "$err" | cut -c1-90 | grep -E '拒绝|下载|忽略|新窗口' | sort -u | paste -sd ';')
    if xdotool search --onlyvisible --name '^保存文件' >/dev/null 2>&1; then
      said="$said;a save dialog"
      xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^保存文件' | head -1)"
      keys Escape
    fi
    for w in $(xdotool search --onlyvisible --name '^Mivra' 2>/dev/null); do
      [ "$w" = "$win" ] || { said="$said;a window"; xdotool windowclose "$w" 2>/dev/null; }
    done
    if tail -c +$((offset + 1)) "$err" | cut -c1-60 | grep -q "_showErrorDialog"; then
      xdotool windowfocus --sync "$win"
      keys Return  # the failure's 确定
    fi
    echo "$before $peak $end" >>"$tmp/rows"
    echo "$place $route, round $round: $((before / 1024)) MiB before, at most $((peak / 1024)), $((end / 1024)) at the end; ${said:-nothing said}" >&2
  done
  printf '%-6s %-9s before %5d MiB  highest %5d MiB (+%d)  at the end %5d MiB (+%d)  %s\n' "$place" "$route" \
    $(($(cut -d' ' -f1 "$tmp/rows" | median) / 1024)) $(($(cut -d' ' -f2 "$tmp/rows" | median) / 1024)) \
    $(($(awk '{print $2 - $1}' "$tmp/rows" | median) / 1024)) $(($(cut -d' ' -f3 "$tmp/rows" | median) / 1024)) \
    $(($(awk '{print $3 - $1}' "$tmp/rows" | median) / 1024)) "${said:-nothing said}" >>"$tmp/table"
}

: >"$tmp/table"
# Box 10 of the page of frames: its buttons 72 pixels wide across its top.
measure frame clicked 300 580 "$traps"
i=0
for route in detached shadow navigate open; do
  measure frame "$route" $((46 + 72 * i)) 531 "$traps"
  i=$((i + 1))
done
# The mail server's page: the same box in the place of box 0.
loads=$(grep -c -F "$large" "$err")
xdotool windowfocus --sync "$win"
click 189 825
wait_line "$large" $((loads + 1))
measure page clicked 300 130 "$large"
i=0
for route in detached shadow navigate open; do
  measure page "$route" $((46 + 72 * i)) 81 "$large"
  i=$((i + 1))
done
echo "data: file of $mib MiB (its address $((mib * 4 / 3)) MiB of text); Mivra's main process, medians of ${ROUNDS:-3}:"
cat "$tmp/table"
# LOG=file: Mivra's standard error kept there, each line cut short.
[ -z "${LOG:-}" ] || cut -c1-300 "$err" >"$LOG"
keys ctrl+q
wait_exit 20
