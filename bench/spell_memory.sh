#!/usr/bin/env bash
# What the spell checker costs the mailbox: the real Mivra signs in to the
# development server, opens its compose page and types a line with misspelled
# English words; 3 s later, the proportional memory (PSS) summed over all of
# Mivra's processes. With the spell checker and without it (its dictionary
# hidden: QTWEBENGINE_DICTIONARIES_PATH names an empty folder), alternated
# run by run; medians of ROUNDS (default 3) each.
#
#   bench/spell_memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
enter_bench_session 1280x1024

build=$PWD/build
set +e
source tests/support/common.sh
start_devserver --quiet
new_profile
mkdir -p "$tmp/none"
# pss_tree <pid>: the PSS (KiB) of the process and all that descend from it.
pss_tree() { python3 bench/process_tree.py pss "$1"; }
: >"$tmp/rows"
signed_in=
for _ in $(seq "${ROUNDS:-3}"); do
  for mode in on off; do
    if [ "$mode" = off ]; then export QTWEBENGINE_DICTIONARIES_PATH=$tmp/none; else unset QTWEBENGINE_DICTIONARIES_PATH; fi
    start_mivra
    login_screen
    if [ -z "$signed_in" ]; then sign_in; signed_in=1; else keys Return; wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"; mivra_window; mailbox_drawn; fi
    click 760 340
    wait_line "onLoadStop: http://127.0.0.1:$port/src/compose.php"
    sleep 1
    type_text "I havv a speling eror in thiss line "
    sleep 3
    echo "$mode $(pss_tree "$pid")" >>"$tmp/rows"
    # (The mail being written would ask before it is left: no question here.)
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
  done
done
for mode in on off; do
  echo "$mode $(awk -v m="$mode" '$1 == m {print $2}' "$tmp/rows" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')"
done | awk '{pss[$1] = $2} END {
  printf "PSS of all of Mivra'"'"'s processes, the compose page with misspelled words typed, medians of %d:\n", '"${ROUNDS:-3}"'
  printf "  with the spell checker %.1f MiB, without %.1f MiB: %+.1f MiB\n", pss["on"] / 1024, pss["off"] / 1024, (pss["on"] - pss["off"]) / 1024 }'
