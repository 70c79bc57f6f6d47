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
#   [PAGE=devserver|roundcube] [DETAIL=1] [OTHER=<another build's bin/Mivra>] bench/memory.sh
#
# DETAIL=1: each process's PSS too, by its kind, and the tree's largest
# shares by what is mapped. OTHER: that Mivra measured as well, alternated.
# PAGE=roundcube: the mailbox is Roundcube's inbox instead, the real
# web-mail of tests/webmail/peer.py behind its front (Mivra signs in with
# the peer's account; Chromium gets a token of its own from the front and
# is sent into Roundcube with a session of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/session.sh
bench_tools chromium
enter_bench_session 1280x1024

build=$PWD/build
set +e
source tests/support/common.sh
page=${PAGE:-devserver}
case $page in
  devserver)
    start_devserver --quiet --poll-seconds 60
    account=demo@mivra.test password=mivra-demo
    mailbox_url=/src/boxList.php
    ;;
  roundcube)
    # Dovecot's own users (when run as root) read the store's folder below
    # $tmp, which is private to the benchmark: they may pass through it.
    [ "$(id -u)" != 0 ] || chmod o+x "$tmp"
    /usr/bin/python3 tests/webmail/peer.py roundcube "$tmp/peer" >"$tmp/peer.out" 2>"$tmp/peer.err" &
    for _ in $(seq 600); do
      grep -qx ready "$tmp/peer.out" && break
      [ -n "$(jobs -rp)" ] || fail "the roundcube peer did not start: $(cat "$tmp/peer.err")"
      sleep 0.1
    done
    grep -qx ready "$tmp/peer.out" || fail "the roundcube peer was not ready within 60 s: $(cat "$tmp/peer.err")"
    port=$(awk '$1 == "port" {print $2}' "$tmp/peer.out")
    { read -r account; read -r password; } <"$tmp/peer/account"
    mailbox_url="/?_task=mail&_mbox=INBOX"
    ;;
  *) fail "PAGE is devserver or roundcube, not $page" ;;
esac
new_profile
settle=${SETTLE:-15}
# pss_tree <pid>: the PSS (KiB) of the process and all that descend from it;
# with DETAIL=1, each process's too, on standard error, by its kind, and the
# largest shares by what is mapped.
pss_tree() {
  local detail=()
  [ "${DETAIL:-}" != 1 ] || detail=(--detail)
  python3 bench/process_tree.py pss "$1" "${detail[@]}"
  [ "${DETAIL:-}" != 1 ] || python3 bench/process_tree.py maps "$1" 12 ${EACH:+--each} | sed 's/^/        /' >&2
  [ "${DETAIL:-}" != 1 ] || outside_sharers "$1" >&2
}
# outside_sharers <pid>: how many processes outside the tree map the web
# engine's library now (other programs on a shared machine take their part
# of its pages' PSS), and the tree's RSS and PSS (KiB).
outside_sharers() {
  local inside others=0 proc
  inside=" $(python3 -c 'import sys; sys.path.insert(0, "bench"); import process_tree; print(" ".join(map(str, process_tree.tree(int(sys.argv[1])))))' "$1") "
  for proc in /proc/[0-9]*; do
    [[ $inside == *" ${proc#/proc/} "* ]] && continue
    grep -qs libQt6WebEngineCore "$proc/maps" && others=$((others + 1))
  done
  echo "        outside processes mapping the engine's library: $others; the tree's RSS PSS: $(python3 bench/process_tree.py memory "$1")"
}
chromium_flags=(--no-first-run --no-default-browser-check --disable-sync --disable-extensions
  --password-store=basic '--window-size=1280,1024')
[ "$(id -u)" != 0 ] || chromium_flags+=(--no-sandbox)
: >"$tmp/rows"
# The builds of Mivra to measure: this one, and with OTHER=<another build's
# bin/Mivra> that one too (in a profile of its own), alternated in each round.
builds=("$build")
[ -z "${OTHER:-}" ] || builds+=("$(cd "$(dirname "$OTHER")/.." && pwd)")
declare -A signed_in
for _ in $(seq "${ROUNDS:-3}"); do
  for build in "${builds[@]}"; do
    # Mivra, through its own login screen (typed the first time, the saved
    # account's one click after that).
    name=mivra
    [ "$build" = "${builds[0]}" ] || name=other
    profile=$tmp/profile.$name
    [ -d "$profile" ] || { cp -r "$tmp/profile" "$profile"; }
    start_mivra
    login_screen
    if [ -z "${signed_in[$name]:-}" ]; then
      submit_sign_in "$account" "$password"
      signed_in[$name]=1
    else
      keys Return
    fi
    wait_line "onLoadStop: http://127.0.0.1:$port$mailbox_url"
    mivra_window
    sleep "$settle"
    [ "${DETAIL:-}" != 1 ] || echo "  $name ($build):" >&2
    echo "$name $(pss_tree "$pid")" >>"$tmp/rows"
    keys ctrl+q
    wait_exit 20
  done
  # Chromium, on the same mailbox page.
  answer=$(curl -s --data-urlencode "account=$account" --data-urlencode "txtpwd=$password" \
    --data-urlencode "txtname=${account%@*}" "http://127.0.0.1:$port/app/login.php")
  token=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["ClientToken"])' "$answer")
  rm -rf "$tmp/chromium"
  chromium "${chromium_flags[@]}" --user-data-dir="$tmp/chromium" \
    --app="http://127.0.0.1:$port/src/boxList.php?ClientToken=$token&username=$account" >/dev/null 2>&1 &
  browser=$!
  wait_window "Chromium's window" --class chromium
  # Loaded once its window bears the mailbox page's title (both pages call
  # the inbox so).
  for _ in $(seq 300); do
    LC_ALL=C.UTF-8 xdotool getwindowname "$found" 2>/dev/null | grep -q "收件箱" && break
    sleep 0.1
  done
  sleep "$settle"
  [ "${DETAIL:-}" != 1 ] || echo "  chromium:" >&2
  echo "chromium $(pss_tree "$browser")" >>"$tmp/rows"
  kill "$browser"
  wait "$browser" 2>/dev/null
done
median() { awk -v who="$1" '$1 == who {print $2}' "$tmp/rows" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
chromium=$(median chromium)
printf 'PSS of the whole process tree, %d s after the %s mailbox page loaded, medians of %d:\n' "$settle" "$page" "${ROUNDS:-3}"
for name in mivra other; do
  grep -q "^$name " "$tmp/rows" || continue
  label="Mivra"
  [ "$name" = mivra ] || label="Mivra of $OTHER"
  awk -v l="$label" -v m="$(median $name)" -v c="$chromium" 'BEGIN {
    printf "  %s %.1f MiB, chromium --app %.1f MiB: %.2f x\n", l, m / 1024, c / 1024, m / c }'
done
