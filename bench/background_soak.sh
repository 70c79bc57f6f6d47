#!/usr/bin/env bash
# A working day in the background, compressed: the real Mivra signs in to the
# development server and its window is closed into the tray (a tray host and
# a notification server of the benchmark's own, openbox). Then, for DURATION
# seconds (default 600), the mailbox page asks about its session every second
# (a day's page asks once a minute) and the server adds a mail every
# MAIL_SECONDS (default 1; a day brings one a minute): each answer carries the
# new unread count, which Mivra draws on its tray icon and its launcher badge
# and announces as new mail. Ten minutes so hold ten hours' polls and mails.
# Prints the resident memory (RSS) and the PSS of all of Mivra's processes at
# the end of each minute, and the last against the first minute's.
#
#   [DURATION=600] [MAIL_SECONDS=1] bench/background_soak.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
bench_tools xdotool openbox
enter_bench_session 1280x1024

build=$PWD/build
set +e
source tests/support/common.sh
duration=${DURATION:-600}
signed_in_to_tray --poll-seconds 1

# memory: "RSS PSS" in KiB, summed over Mivra's process tree.
memory() { python3 bench/process_tree.py memory "$pid"; }
mails=0
start=$SECONDS
next_mail=$SECONDS
echo "minute  mails  RSS MiB  PSS MiB"
for minute in $(seq $((duration / 60))); do
  while [ $((SECONDS - start)) -lt $((minute * 60)) ]; do
    if [ "$SECONDS" -ge "$next_mail" ]; then
      curl -s "http://127.0.0.1:$port/control/newmail" >/dev/null && mails=$((mails + 1))
      next_mail=$((next_mail + ${MAIL_SECONDS:-1}))
    fi
    kill -0 "$pid" 2>/dev/null || fail "Mivra ended in the background"
    sleep 0.2
  done
  read -r rss pss < <(memory)
  [ "$minute" != 1 ] || { first_rss=$rss; first_pss=$pss; python3 bench/process_tree.py pss "$pid" --detail 2>"$tmp/first" >/dev/null; }
  awk -v m="$minute" -v n="$mails" -v r="$rss" -v p="$pss" 'BEGIN { printf "%6d %6d %8.1f %8.1f\n", m, n, r / 1024, p / 1024 }'
done
python3 bench/process_tree.py pss "$pid" --detail 2>"$tmp/last" >/dev/null
echo "PSS by process, after the first minute and at the end:"
paste "$tmp/first" "$tmp/last" | awk '{ printf "  %-10s %8.1f %8.1f MiB\n", $3, $1, $4 }'
awk -v r="$rss" -v p="$pss" -v fr="$first_rss" -v fp="$first_pss" 'BEGIN {
  printf "Last minute against the first: RSS %+.1f %%, PSS %+.1f %%\n", 100 * (r - fr) / fr, 100 * (p - fp) / fp }'
echo "new-mail notices shown: $(grep -c '新邮件|' "$tmp/desktop.log")"
keys ctrl+q 2>/dev/null
kill "$pid" 2>/dev/null
