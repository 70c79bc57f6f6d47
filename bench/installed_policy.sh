#!/usr/bin/env bash
# Runs inside a fresh Debian 12 or 13 (bench/fresh_debian.sh --package), as root,
# with the package, the development server and this script in /root: installs
# the package as an administrator would, puts /etc/mivra/policies.json in
# place (a locked server, no kept passwords), and checks, as a normal user,
# what Mivra --show-policy says, that the tests' variable changes nothing in
# an installed Mivra, that the real program signs in to the locked server
# through its login screen (under Xvfb, driven by xdotool), and that a policy
# file that others can write is ignored.
set -euo pipefail
cd /root
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends ./mivra_*.deb xvfb xauth xdotool "$(apt-cache pkgnames libcpp-httplib0 | head -1)" >/tmp/apt.log ||
  { cat /tmp/apt.log; fail "the package does not install"; }
echo "installed: $(dpkg-query -W -f '${Package} ${Version}' mivra)"
id dev >/dev/null 2>&1 || useradd --create-home --shell /bin/bash dev

account=demo@mivra.test
password='Fresh-Pa55'
./mivra-devserver --port 0 --account "$account" --password "$password" --quiet >/tmp/devserver.port 2>/tmp/devserver.log &
for _ in $(seq 50); do [ -s /tmp/devserver.port ] && break; sleep 0.1; done
port=$(head -1 /tmp/devserver.port)
[ -n "$port" ] || fail "the development server did not start"

mkdir -p /etc/mivra
cat >/etc/mivra/policies.json <<EOF
{"server": {"protocol": "http", "host": "127.0.0.1", "port": $port, "locked": true},
 "savePassword": "never", "developerTools": false}
EOF
chmod 644 /etc/mivra/policies.json
# as_user <command...>: as the normal user, from an empty environment.
as_user() { runuser -u dev -- env -i PATH=/usr/bin:/bin HOME=/home/dev LANG=C.UTF-8 "$@"; }

as_user Mivra --show-policy >/tmp/shown
cat /tmp/shown
grep -qxF "策略文件: /etc/mivra/policies.json" /tmp/shown || fail "the policy file was not read"
grep -qxF "server.port: $port（策略文件，已锁定）" /tmp/shown || fail "the locked port is not in force"
# The tests' variable names a file of the user's: an installed Mivra ignores it.
printf '{"server": {"port": 1, "locked": true}}' >/tmp/mine.json
chown dev /tmp/mine.json
chmod 600 /tmp/mine.json
as_user env MIVRA_POLICY_FILE=/tmp/mine.json Mivra --show-policy >/tmp/shown-variable
cmp -s /tmp/shown /tmp/shown-variable || fail "an installed Mivra read MIVRA_POLICY_FILE: $(cat /tmp/shown-variable)"
found=$(find /usr/bin/Mivra /usr/lib/*/mivra -type f -exec grep -l -a -F MIVRA_POLICY_FILE {} +) || true
[ -z "$found" ] || fail "the installed files name MIVRA_POLICY_FILE: $found"
echo "--show-policy: the administrator's file, and only it"

# The real program: the person's own settings point elsewhere; the sign-in
# goes to the locked server.
as_user mkdir -p /home/dev/.local/share/Mivra
printf '{"port":"9","protocol":"https","url3":"127.0.0.9"}' >/home/dev/.local/share/Mivra/settings.json
chown dev /home/dev/.local/share/Mivra/settings.json
start=$(date +%s)
# The script's variables are its own, expanded by the shell that runs it.
# shellcheck disable=SC2016
as_user xvfb-run -a -s "-screen 0 1280x1024x24" /bin/bash -c '
  Mivra 2>/tmp/mivra.err &
  pid=$!
  for _ in $(seq 600); do grep -q "存储目录" /tmp/mivra.err && break; sleep 0.1; done
  win=
  for _ in $(seq 300); do win=$(xdotool search --onlyvisible --name "^Mivra$" | head -1); [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || { echo "no window" >&2; kill $pid; exit 1; }
  sleep 2
  xdotool windowfocus --sync "$win"
  xdotool type --delay 30 "$1"
  xdotool key Tab
  xdotool type --delay 30 "$2"
  xdotool key Return
  for _ in $(seq 900); do grep -q "onLoadStop: http://127.0.0.1:$3/src/boxList.php" /tmp/mivra.err && break; sleep 0.1; done
  kill $pid
  wait $pid || true
' signin "$account" "$password" "$port" || true
grep -q "onLoadStop: http://127.0.0.1:$port/src/boxList.php" /tmp/mivra.err ||
  { cat /tmp/mivra.err; fail "no sign-in to the locked server"; }
grep -q '"port":"9"' /home/dev/.local/share/Mivra/settings.json || fail "the person's own settings were overwritten"
echo "signed in to the locked server in $(($(date +%s) - start)) s (the engine's first start included)"

chmod 666 /etc/mivra/policies.json
as_user Mivra --show-policy >/tmp/shown
grep -qxF "策略文件: 忽略 /etc/mivra/policies.json（除 root 以外的用户可以修改它）" /tmp/shown ||
  fail "a policy file that others can write was used: $(cat /tmp/shown)"
echo "a policy file that others can write: ignored"
echo PASS
