#!/usr/bin/env bash
# What the engine's JavaScript JIT is worth to a web-mail: the real Mivra with
# the JIT off (its default) and on (the policy's "javaScriptJit": true), runs
# alternated, each a fresh start with a saved account, timed from outside:
# 登录 pressed (Return on the saved account's form) to the mailbox page's
# load end, and a click on its compose link to the compose page's load end
# (the console's "onLoadStop: " lines). On the development server's mailbox
# and on its heavy page (5000 rows that the page's script builds, sorts and
# draws: --mailbox-page heavy). Medians of N runs of each (default 5), and
# the ratio of JIT off to on. Then the same in the real web-mails of
# tests/webmail/peer.py (WEBMAILS, default "roundcube sogo horde"; Horde only
# where php-horde-imp is installed; each names its mailbox page in
# tests/webmail/<name>.sh), three steps: 登录 to the inbox page's load end; a
# click on a seeded mail in the list (普通邮件 1) to its text shown (which
# each of them shows by script or in a frame, without a load of the main
# frame: the moment a screen reader first finds the text); and its compose
# control to the compose page's load end (_action=compose), in Roundcube
# only: SOGo's and Horde's compose forms are not timed yet (see below).
#   [PAGES="boxList heavy"] [WEBMAILS=…] bench/jit.sh [N]
#
# PAGES="" leaves the development server's pages out.
#
# The compose link is found once as a screen reader finds it (AT-SPI), and
# clicked there in each run: the accessibility bridge is on in every run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
source bench/session.sh
bench_tools xdotool
enter_bench_session 1280x1024 "$runs"

build=$PWD/build
set +e
source tests/support/common.sh
screen_reader
mkdir -m 700 "$tmp/etc"
printf '{"javaScriptJit": true}' >"$tmp/etc/jit.json"
printf '{"javaScriptJit": false}' >"$tmp/etc/nojit.json"
chmod 600 "$tmp/etc"/*.json
: >"$tmp/runs"

# saved_account <mailbox's load line> <account> <password>: a new profile
# whose account and password are saved by a sign-in typed as a user would;
# Mivra is left showing the mailbox.
saved_account() {
  new_profile
  start_mivra
  login_screen
  submit_sign_in "$2" "$3"
  wait_line "$1"
  mivra_window
}
# point <name> [role]: the screen point ("X,Y") of that showing control, as a
# screen reader finds it; each start puts the window in the same place.
point() {
  local found
  for _ in $(seq 100); do
    found=$("${client[@]}" at "$@") && { echo "${found/ /,}"; return 0; }
    sleep 0.2
  done
  # (To stderr: its caller takes the output.)
  echo "no control '$*' on the screen" >&2
  return 1
}
quit() {
  keys ctrl+q
  wait_exit 20
}
# timed <label> <step>...: the steps (bench/jit_probe.py) in runs of a fresh
# start each, the JIT off and on alternated.
timed() {
  local label=$1 policy
  shift
  for run in $(seq "$runs"); do
    for policy in nojit jit; do
      HOME="$profile" MIVRA_POLICY_FILE=$tmp/etc/$policy.json /usr/bin/python3 bench/jit_probe.py "$@" -- "$build/bin/Mivra" \
        >"$tmp/row" || echo "run $run of $label with $policy failed" >&2
      [ ! -s "$tmp/row" ] || echo "$label $policy $(cat "$tmp/row")" >>"$tmp/runs"
    done
  done
}
stop_devserver() {
  kill "$devserver_pid"
  wait "$devserver_pid" 2>/dev/null
  devserver_pid=
}

# The development server's mailbox, and its heavy page.
for page in ${PAGES-boxList heavy}; do
  if [ "$page" = heavy ]; then start_devserver --quiet --mailbox-page heavy; else start_devserver --quiet; fi
  loaded="onLoadStop: http://127.0.0.1:$port/src/$page.php"
  saved_account "$loaded" demo@mivra.test mivra-demo
  link=写邮件
  [ "$page" = heavy ] || link="写邮件（离开前会提醒）"
  wait_text "$link"
  compose=$(point "$link" link) || exit 1
  quit
  label=development-server
  [ "$page" = boxList ] || label=heavy-page
  timed "$label" "key:Return:$loaded" "click:$compose:onLoadStop: http://127.0.0.1:$port/src/compose.php"
  stop_devserver
done

# The real web-mails of tests/webmail/peer.py (WEBMAILS): 登录 to the
# inbox's load end, a mail opened, and the compose page.
mail=普通邮件\ 3
mail_text="这是第 3 封普通邮件"
for name in ${WEBMAILS-roundcube sogo horde}; do
  if [ "$name" = horde ] && [ ! -e /usr/share/horde/imp/index.php ]; then
    echo "horde left out: php-horde-imp is not installed" >&2
    continue
  fi
  peer=$tmp/peer-$name
  chmod o+x "$tmp"
  /usr/bin/python3 tests/webmail/peer.py "$name" "$peer" >"$tmp/peer.out" 2>"$tmp/peer.err" &
  peer_pid=$!
  for _ in $(seq 600); do grep -qx ready "$tmp/peer.out" && break; sleep 0.1; done
  grep -qx ready "$tmp/peer.out" || fail "the $name peer did not start: $(cat "$tmp/peer.err")"
  port=$(awk '$1 == "port" {print $2}' "$tmp/peer.out")
  { read -r account; read -r password; } <"$peer/account"
  # Its mailbox's address.
  # shellcheck source=../tests/webmail/roundcube.sh
  source "tests/webmail/$name.sh"
  loaded="onLoadStop: http://127.0.0.1:$port$mailbox_url"
  saved_account "$loaded" "$account" "$password"
  first=()
  case $name in
    roundcube)
      open=$(point "$mail" link) || exit 1
      compose=$(point 写邮件) || exit 1
      composed="onLoadStop: *_action=compose"
      ;;
    sogo)
      # Its mailbox asks (through Mivra) to handle mail links at each start:
      # the question closed unanswered by a click beside it first.
      eval "$(xdotool getwindowgeometry --shell "$win")"
      first=("dismiss:$((X + 12)),$((Y + 700)):允许 127.0.0.1 打开邮件链接（mailto）吗？")
      # (Its compose form is a dialog its script draws, with no name of
      # its own that the mailbox does not show as well: not timed here.)
      open=$(point "$mail") || exit 1
      compose=
      ;;
    horde)
      # (Its 新建邮件 opens the compose form in a window of its own, which
      # stayed black here, its form never found: that step is left out.)
      open=$(point "$mail") || exit 1
      compose=
      ;;
  esac
  quit
  last=()
  [ -z "$compose" ] || last=("click:$compose:$composed")
  timed "$name" "key:Return:$loaded" "${first[@]}" "click:$open:shows=$mail_text" "${last[@]}"
  kill "$peer_pid"
  wait "$peer_pid" 2>/dev/null
done

python3 - "$tmp/runs" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
if not rows:
    sys.exit("no run succeeded")
print("JIT off (Mivra's default) against on (the policy's javaScriptJit), medians")
for page in dict.fromkeys(r[0] for r in rows):
    steps = (("step1_ms", "登录 pressed to the mailbox loaded"), ("step2_ms", "compose link to its page loaded"))
    if page not in ("development-server", "heavy-page"):
        steps = (steps[0], ("step2_ms", "a mail in the list to its text shown"),
                 ("step3_ms", "compose control to its page shown"))
    for step, name in steps:
        m = {}
        for policy in ("nojit", "jit"):
            values = [float(r[r.index(step) + 1]) for r in rows if r[0] == page and r[1] == policy and step in r]
            m[policy] = statistics.median(values) if values else float("nan")
        if m["nojit"] != m["nojit"] and m["jit"] != m["jit"]:
            continue  # a step this web-mail does not time
        count = sum(1 for r in rows if r[0] == page and r[1] == "nojit")
        print("  %-18s %-36s off %6.0f ms  on %6.0f ms  off/on %.2f x  (%d runs)"
              % (page, name, m["nojit"], m["jit"], m["nojit"] / m["jit"], count))
    passes = [float(r[r.index("pass_ms") + 1]) for r in rows if r[0] == page and "pass_ms" in r]
    if passes:
        print("  %-18s one read of the accessibility tree (the resolution of the shown steps): median %.0f ms"
              % (page, statistics.median(passes)))
PY
