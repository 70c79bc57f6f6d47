#!/usr/bin/env bash
# How long a page of the mail server with password fields that is not the
# sign-in form (the development server's password change) stays held unseen
# after its load while Mivra looks at it, as the page itself tells on its
# console ("显示于载入后 N 毫秒"); and, where Mivra says it, how long after the
# load it decided ("登录表单检查: 否，页面载入后 N 毫秒"). With OTHER=<a Mivra
# binary> (another commit's build), that one and this build's alternate run
# by run. Each run: a fresh start under Xvfb, the sign-in, then the page
# opened ROUNDS times from the mailbox. Medians.
#
#   [OTHER=/path/to/other/bin/Mivra] bench/sign_in_check.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/session.sh
bench_tools xdotool
enter_bench_session 1280x1024 "$runs"

build=$PWD/build
set +e
source tests/support/common.sh
start_devserver --quiet
rounds=${ROUNDS:-5}
programs=("$build/bin/Mivra")
[ -z "${OTHER:-}" ] || programs+=("$OTHER")
declare -A held decided
for _ in $(seq "$runs"); do
  for program in "${programs[@]}"; do
    rm -rf "$tmp/profile"
    new_profile
    run=$((run + 1))
    err=$tmp/mivra.$run.err
    HOME="$profile" "$program" 2>"$err" &
    pid=$!
    login_screen
    sign_in
    for round in $(seq "$rounds"); do
      mivra_window
      click 760 300
      wait_line "显示于载入后" "$round"
      keys alt+Left
      wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php" $((round + 1))
      mailbox_drawn
    done
    held[$program]+=" $(grep -o "显示于载入后 [0-9-]* 毫秒" "$err" | awk '{print $2}' | tr '\n' ' ')"
    decided[$program]+=" $(grep -o "登录表单检查: 否，页面载入后 [0-9-]* 毫秒" "$err" | awk '{print $3}' | tr '\n' ' ')"
    keys ctrl+q
    wait_exit 20
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }
for program in "${programs[@]}"; do
  echo "$program:"
  echo "  held after the load, median of $(wc -w <<<"${held[$program]}"): $(median <<<"${held[$program]}") ms  (all:${held[$program]})"
  [ -z "${decided[$program]// /}" ] ||
    echo "  decided after the load, median: $(median <<<"${decided[$program]}") ms  (all:${decided[$program]})"
done
