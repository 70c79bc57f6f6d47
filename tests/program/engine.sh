#!/usr/bin/env bash
# The web engine lets the mailbox's pages do only what a web-mail needs: the
# real Mivra against the development server's probe page (--mailbox-page
# engine), which tries each thing from inside the mailbox and says what came
# of it on the console; a row each. Then the administrator's policy turns the
# JIT back on, and a user's own QTWEBENGINE_CHROMIUM_FLAGS is merged, never
# let undo the rest.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

start_devserver --mailbox-page engine
page="onLoadStop: http://127.0.0.1:$port/src/engine.php"
probe="网页控制台: 信息 引擎探测: "

# The system's browser notes what it was given and the engine's switches it
# inherited (none: they are Mivra's alone; the user's own when he has some).
# The stand-in's variables are expanded when it runs.
# shellcheck disable=SC2016
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/browser.log"\nprintf "[%%s]\\n" "$QTWEBENGINE_CHROMIUM_FLAGS" >>"%s/browser-flags.log"\n' \
  "$tmp" "$tmp" >"$tmp/bin/xdg-open"

# engine_processes: the engine's processes under Mivra's, a pid a line.
engine_processes() {
  local parent=${1:-$pid} child
  for child in $(pgrep -P "$parent"); do
    grep -qF QtWebEngineProcess "/proc/$child/cmdline" 2>/dev/null && echo "$child"
    engine_processes "$child"
  done
}
# writable_code: how many mappings of the engine's processes may be written
# and run at once (what a JIT makes); fails when a map cannot be read.
writable_code() {
  local count=0 each maps
  for each in $(engine_processes); do
    maps=$(cat "/proc/$each/maps" 2>/dev/null) || fail "the map of engine process $each cannot be read"
    count=$((count + $(grep -c ' rwxp ' <<<"$maps")))
  done
  echo "$count"
}

# open_probe [keep]: Mivra signed in (in a new profile; with keep, in the one
# there is), its mailbox the probe page, every probe answered.
open_probe() {
  [ "${1:-}" = keep ] || new_profile
  start_mivra
  login_screen
  submit_sign_in demo@mivra.test mivra-demo
  wait_line "$page"
  mivra_window
  for each in WebAssembly "Service Worker" 自动播放 脚本播放 "WebRTC（页面）" "WebRTC（同源框架）" \
    "WebRTC（另一个网站的框架）"; do
    wait_line "$probe$each: "
  done
}
# said <probe> <answer>: the probe page said that answer.
said() {
  grep -qF "$probe$1: $2 (" "$err" || fail "$1: not '$2': $(grep -F "$probe$1: " "$err")"
}
quit() {
  xdotool windowfocus --sync "$win"
  keys ctrl+q
  wait_exit 20
}

new_profile
# A service worker's store, as an earlier version let a page leave one.
workers="$profile/.local/share/Mivra/QtWebEngine/Mivra/Service Worker"
mkdir -p "$workers/Database"
echo kept >"$workers/Database/left-by-an-earlier-run"
open_probe keep
[ ! -e "$workers/Database/left-by-an-earlier-run" ] || fail "the service workers' store of an earlier run was kept"
# (The names of the rows are the ones the README's table gives.)
said WebAssembly 无
echo "WebAssembly: no WebAssembly object in the mailbox's page"
said "Service Worker" "注册失败 TypeError"
[ "$(requests "GET /src/engine-worker.js")" = 0 ] || fail "the service worker's script was fetched"
echo "service workers: the registration fails, its script never fetched, an earlier run's store gone"
for where in 页面 同源框架 另一个网站的框架; do
  said "WebRTC（$where）" "未连通（0 个候选地址）"
done
echo "WebRTC: no address to connect from, in the page, a frame of its own and another site's frame"
said 自动播放 未播放
said 脚本播放 "被拒绝 NotAllowedError"
echo "sound without a click: an <audio autoplay> stays paused, and play() is refused"
click 400 150
wait_line "${probe}点击后播放: "
said 点击后播放 播放了
echo "sound after the user's click: plays"
code=$(writable_code)
[ "$code" = 0 ] || fail "the JIT is on: $code writable and executable mappings"
echo "the JIT: no memory of the engine's processes may be written and run"
# A link to another site goes to the browser, without Mivra's switches.
click 400 350
for _ in $(seq 50); do [ -s "$tmp/browser-flags.log" ] && break; sleep 0.1; done
grep -qxF "http://localhost:$port/outside" "$tmp/browser.log" || fail "the browser was not given the link"
[ "$(cat "$tmp/browser-flags.log")" = "[]" ] || fail "the browser got the engine's switches: $(cat "$tmp/browser-flags.log")"
echo "a program that Mivra starts does not inherit the engine's switches"
quit

# The administrator's policy turns the JIT back on; nothing else.
mkdir -m 700 "$tmp/etc"
printf '{"javaScriptJit": true}' >"$tmp/etc/policies.json"
chmod 600 "$tmp/etc/policies.json"
MIVRA_POLICY_FILE=$tmp/etc/policies.json "$build/bin/Mivra" --show-policy >"$tmp/shown" 2>&1
grep -qxF "javaScriptJit: true（策略文件）" "$tmp/shown" || fail "--show-policy: $(cat "$tmp/shown")"
export MIVRA_POLICY_FILE=$tmp/etc/policies.json
open_probe
code=$(writable_code)
[ "$code" -gt 0 ] || fail "the policy's JIT is not on: no writable and executable mapping"
said WebAssembly 无
said 自动播放 未播放
said "WebRTC（页面）" "未连通（0 个候选地址）"
echo "the policy's javaScriptJit: the JIT on ($code writable and executable mappings), the rest still off"
quit
unset MIVRA_POLICY_FILE

# A user's own switches: kept, but none that turns something back on.
rm -f "$tmp/browser-flags.log" "$tmp/browser.log"
own="--js-flags=--expose-wasm --autoplay-policy=no-user-gesture-required --force-webrtc-ip-handling-policy=default"
export QTWEBENGINE_CHROMIUM_FLAGS="$own --enable-logging=stderr --v=0"
open_probe
wait_line "网页引擎: 不采用 --autoplay-policy=no-user-gesture-required --force-webrtc-ip-handling-policy=default"
said WebAssembly 无
said 自动播放 未播放
said "WebRTC（页面）" "未连通（0 个候选地址）"
[ "$(writable_code)" = 0 ] || fail "the user's switches turned the JIT on"
echo "a user's QTWEBENGINE_CHROMIUM_FLAGS: the switches that would undo the rest are left out, and said"
click 400 350
for _ in $(seq 50); do [ -s "$tmp/browser-flags.log" ] && break; sleep 0.1; done
[ "$(cat "$tmp/browser-flags.log")" = "[$QTWEBENGINE_CHROMIUM_FLAGS]" ] ||
  fail "the browser did not get the user's own switches: $(cat "$tmp/browser-flags.log")"
echo "a program that Mivra starts gets the user's own QTWEBENGINE_CHROMIUM_FLAGS"
quit
echo PASS
