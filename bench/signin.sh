#!/usr/bin/env bash
# The one-click sign-in, from outside: the saved account's "登录…" pressed, to
# the mailbox page's first paint and its load end, against a reload (F5) of
# the same page in the then warm engine; and the time to the sign-in button,
# with the proportional memory (PSS) of all of Mivra's processes at the login screen
# before and after the web view has been made ready. Each run is a fresh start
# of the real program against the development mail server, under a virtual X
# server of 1280x1024; the sign-in and the reload alternate within each run.
# Medians of N runs (default 5).
#
#   [PAGE=devserver|roundcube] [OTHER=<another Mivra>] bench/signin.sh [N]
#
# PAGE=roundcube: the mailbox is Roundcube's inbox behind the front of
# tests/webmail/peer.py (as in bench/memory.sh); its first paint is not
# looked for (its page has no colour of its own on a known row).
# MIVRA_WRAP=<program> starts that program instead of build/bin/Mivra (a
# wrapper that runs Mivra under perf or strace); SIGNIN_TRACE=1 prints each
# run's timeline, with the moment of the press on CLOCK_MONOTONIC.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
source bench/session.sh
bench_tools xdotool
enter_bench_session 1280x1024 "$runs"

build=$PWD/build
set +e
source tests/support/common.sh
# Screen rows, in a window at 90 % of 1280x1024: the saved account's purple
# sign-in button, and the mailbox page's purple header ("-": none).
button_row=253
case ${PAGE:-devserver} in
  devserver)
    start_devserver --quiet
    account=demo@mivra.test password=mivra-demo
    mailbox_row=75
    loaded="onLoadStop: http://127.0.0.1:$port/src/boxList.php"
    ;;
  roundcube)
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
    mailbox_row=-
    loaded="onLoadStop: http://127.0.0.1:$port/?_task=mail&_mbox=INBOX"
    ;;
  *) fail "PAGE is devserver or roundcube, not $PAGE" ;;
esac
new_profile
# The account and its password, saved once by a sign-in typed as a user would.
start_mivra
login_screen
submit_sign_in "$account" "$password"
wait_line "$loaded"
keys ctrl+q
wait_exit 20
# With OTHER, that program runs too, alternated run by run, in the same
# profile (the saved account is the same for both).
: >"$tmp/runs"
programs=("${MIVRA_WRAP:-$build/bin/Mivra}")
[ -z "${OTHER:-}" ] || programs+=("$OTHER")
for run in $(seq "$runs"); do
  for program in "${programs[@]}"; do
    HOME="$profile" python3 bench/signin_probe.py "$button_row" "$mailbox_row" "$loaded" -- "$program" >"$tmp/row" ||
      echo "run $run of $program failed" >&2
    [ ! -s "$tmp/row" ] || echo "$program $(cat "$tmp/row")" >>"$tmp/runs"
  done
done

python3 - "$tmp/runs" <<'PY'
import statistics, sys
lines = [line.split() for line in open(sys.argv[1]) if line.strip()]
programs = list(dict.fromkeys(words[0] for words in lines))
if not programs:
    sys.exit("no run succeeded")
for program in programs:
  rows = [dict(zip(words[1::2], map(float, words[2::2]))) for words in lines if words[0] == program]
  m = lambda key: statistics.median(r[key] for r in rows)
  print("%s:" % program)
  print("One-click sign-in, medians of %d fresh starts" % len(rows))
  print("  sign-in button on the screen     %7.0f ms after the start" % m("button_ms"))
  print("  web view made ready              %7.0f ms after the start" % m("ready_ms"))
  print("  PSS of all processes, login      %7.0f MiB before, %.0f MiB after it was made ready (+%.0f MiB)"
        % (m("pss_login_kib") / 1024, m("pss_warm_kib") / 1024, (m("pss_warm_kib") - m("pss_login_kib")) / 1024))
  if all(r["paint_ms"] >= 0 for r in rows):
    print("  press to the mailbox's paint     %7.0f ms" % m("paint_ms"))
  print("  press to the mailbox loaded      %7.0f ms" % m("loaded_ms"))
  print("  reload (F5) in the warm engine   %7.0f ms" % m("reload_ms"))
  print("  press-to-loaded over warm reload %7.2f x" % (m("loaded_ms") / m("reload_ms")))
PY
