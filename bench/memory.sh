#!/usr/bin/env bash
# The mailbox's memory against a browser's: the real Mivra signs in to the
# development server's mailbox through its own login screen; 15 s after the
# mailbox page has loaded, the proportional memory (PSS) summed over Mivra's
# process tree. Then Debian's Chromium opens the same mailbox address (with a
# client token of its own, from the same login endpoint) as an application
# window (--app) in a throwaway profile, and the same is summed over its
# tree 15 s after its start's page has loaded. Alternated run by run under a
# virtual X server of 1280x1024; medians of ROUNDS (default 3) each, and
# their ratio.
#
#   [DETAIL=1] bench/memory.sh    (DETAIL=1: each process's PSS too, by its kind)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
bench_tools chromium
enter_bench_session 1280x1024

build=$PWD/build
set +e
source tests/support/common.sh
start_devserver --quiet --poll-seconds 60
new_profile
settle=${SETTLE:-15}
# pss_tree <pid>: the PSS (KiB) of the process and all that descend from it;
# with DETAIL=1, each process's too, on standard error, by its kind.
pss_tree() { python3 bench/process_tree.py pss "$1" $([ "${DETAIL:-}" = 1 ] && echo --detail); }
chromium_flags=(--no-first-run --no-default-browser-check --disable-sync --disable-extensions
  --password-store=basic --window-size=1280,1024)
[ "$(id -u)" != 0 ] || chromium_flags+=(--no-sandbox)
: >"$tmp/rows"
signed_in=
for round in $(seq "${ROUNDS:-3}"); do
  # Mivra, through its own login screen (typed the first time, the saved
  # account's one click after that).
  start_mivra
  login_screen
  if [ -z "$signed_in" ]; then sign_in; signed_in=1; else keys Return; wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"; fi
  sleep "$settle"
  echo "mivra $(pss_tree "$pid")" >>"$tmp/rows"
  keys ctrl+q
  wait_exit 20
  # Chromium, on the same mailbox page.
  answer=$(curl -s --data-urlencode "account=demo@mivra.test" --data-urlencode "txtpwd=mivra-demo" \
    --data-urlencode "txtname=demo" "http://127.0.0.1:$port/app/login.php")
  token=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["ClientToken"])' "$answer")
  rm -rf "$tmp/chromium"
  chromium "${chromium_flags[@]}" --user-data-dir="$tmp/chromium" \
    --app="http://127.0.0.1:$port/src/boxList.php?ClientToken=$token&username=demo@mivra.test" >/dev/null 2>&1 &
  browser=$!
  wait_window "Chromium's window" --class chromium
  # Loaded once its window bears the mailbox page's title.
  for _ in $(seq 300); do
    LC_ALL=C.UTF-8 xdotool getwindowname "$found" 2>/dev/null | grep -q "收件箱" && break
    sleep 0.1
  done
  sleep "$settle"
  echo "chromium $(pss_tree "$browser")" >>"$tmp/rows"
  kill "$browser"
  wait "$browser" 2>/dev/null
done
median() { awk -v who="$1" '$1 == who {print $2}' "$tmp/rows" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
mivra=$(median mivra)
chromium=$(median chromium)
awk -v m="$mivra" -v c="$chromium" -v n="${ROUNDS:-3}" -v s="$settle" 'BEGIN {
  printf "PSS of the whole process tree, %d s after the mailbox page loaded, medians of %d:\n", s, n
  printf "  Mivra %.1f MiB, chromium --app %.1f MiB: %.2f x\n", m / 1024, c / 1024, m / c }'
