#!/usr/bin/env bash
# Runs .ci/run (scripts/test, with everything it installs and builds) from a
# clean clone of this checkout's HEAD on a fresh Debian 12: a minimal system
# made by debootstrap (the smallest Debian there is, plus sudo), in a mount
# namespace of its own whose root is that system (so that the web engine's
# sandbox can make its user namespaces, as on a real machine). Prints how long
# the whole run took. As root by default; with --user, as a normal user who
# may use sudo, as a developer would. With --package, instead: the package
# built from this checkout installed there, with an administrator's policy
# file in place (bench/installed_policy.sh).
#
#   bench/fresh_debian.sh [--user | --package] [folder]     (as root; folder: /var/tmp/mivra-fresh)
#
# The pristine system is made once in <folder>/base and copied for each run;
# each run's system stays in <folder>/run until the next run.
set -euo pipefail
as_user=
package=
[ "${1:-}" = --user ] && { as_user=1; shift; }
[ "${1:-}" = --package ] && { package=1; shift; }
folder=${1:-/var/tmp/mivra-fresh}
repo=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "fresh_debian: run it as root" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap

mirror=http://deb.debian.org/debian
if [ ! -f "$folder/base/.done" ]; then
  rm -rf "$folder/base"
  mkdir -p "$folder"
  debootstrap --variant=minbase bookworm "$folder/base" "$mirror"
  cat >"$folder/base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  touch "$folder/base/.done"
fi

root=$folder/run
rm -rf "$root"
cp -a "$folder/base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# inside <command>: runs it as root in the fresh system.
inside() {
  # The script's variables are its own, expanded by the shell that runs it.
  # shellcheck disable=SC2016
  unshare --mount --pid --fork /bin/bash -c '
    set -e
    root=$1; shift
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mkdir -p "$root/.old"
    cd "$root"
    pivot_root . .old
    umount -l /.old
    rmdir /.old
    cd /
    exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"
  ' inside "$root" "$@"
}

if [ -n "$package" ]; then
  deb=$("$repo/scripts/package" | tail -1)
  cp "$repo/$deb" "$repo/build/bin/mivra-devserver" "$repo/bench/installed_policy.sh" "$root/root/"
  start=$(date +%s)
  status=0
  inside /bin/bash /root/installed_policy.sh || status=$?
  echo "fresh Debian 12, the installed package with a policy file: exit $status after $(($(date +%s) - start)) s"
  exit "$status"
fi

home=/root
if [ -n "$as_user" ]; then
  inside /bin/bash -c 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends sudo >/dev/null &&
    useradd --create-home --shell /bin/bash dev && echo "dev ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/dev'
  home=/home/dev
fi
git clone --quiet --no-hardlinks "$repo" "$root$home/mivra"
git -C "$root$home/mivra" checkout --quiet "$(git -C "$repo" rev-parse HEAD)"
[ -z "$as_user" ] || chown -R 1000:1000 "$root$home/mivra"

start=$(date +%s)
status=0
if [ -n "$as_user" ]; then
  inside /usr/sbin/runuser -u dev -- env -i PATH=/usr/bin:/bin HOME=$home /bin/bash -c "cd ~/mivra && .ci/run" || status=$?
else
  inside /bin/bash -c "cd ~/mivra && .ci/run" || status=$?
fi
echo "fresh Debian 12, $([ -n "$as_user" ] && echo "a normal user with sudo" || echo root): .ci/run exit $status after $(($(date +%s) - start)) s"
exit "$status"
