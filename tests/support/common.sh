# Shared by the shell tests of the built programs. Source it after setting
# `build` to the build directory. Gives a temporary directory $tmp, removed at
# exit together with any process whose pid is in $pid, and `fail`.
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# fail <message>: prints it and what the program wrote to $tmp/stderr, if anything.
fail() {
  echo "FAIL: $*"
  [ -f "$tmp/stderr" ] && cat "$tmp/stderr"
  exit 1
}

need_display() {
  : "${DISPLAY:?needs an X display (scripts/test runs the tests under Xvfb)}"
}
