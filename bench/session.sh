# shellcheck shell=bash
# Sourced by the benchmarks.

# bench_tools TOOL...: installs the Debian packages of these names that are missing.
bench_tools() {
  local missing=() tool sudo=
  for tool; do command -v "$tool" >/dev/null || missing+=("$tool"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# For a benchmark that needs a desktop session:
#
#   enter_bench_session SCREEN ARGS...
#
# The first time through, it sets the machine up, builds, and runs the calling
# script again with ARGS inside a virtual X server of SCREEN (WIDTHxHEIGHT, or
# "offscreen": Qt's offscreen platform, no X server), a private D-Bus session
# with an unlocked secret service, and a throwaway home (the secret service
# keeps its keyring there) that goes when the run ends. Inside that session it
# returns at once.
enter_bench_session() {
  [ -z "${MIVRA_BENCH_SESSION:-}" ] || return 0
  local screen=$1 status=0
  shift
  scripts/setup
  scripts/build default >/dev/null
  [ "$(id -u)" != 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
  export MIVRA_BENCH_SESSION=1
  local session_home
  session_home=$(mktemp -d)
  local display=(xvfb-run -a -s "-screen 0 ${screen}x24")
  [ "$screen" != offscreen ] || display=(env QT_QPA_PLATFORM=offscreen)
  HOME=$session_home "${display[@]}" dbus-run-session -- scripts/in-session "$0" "$@" || status=$?
  rm -rf "$session_home"
  exit "$status"
}

# signed_in_to_tray [development server options...]: (inside the session, with
# tests/support/common.sh sourced) a tray host and a notification server of
# the benchmark's own and openbox; the development server started with those
# options; the real Mivra signed in to it, then its window closed into the tray.
signed_in_to_tray() {
  start_tray_host
  start_window_manager
  start_devserver --quiet "$@"
  new_profile
  start_mivra
  login_screen
  sign_in
  tray_item
  mivra_window
  keys alt+F4
  wait_line "窗口已隐藏，Mivra 在后台运行"
}
