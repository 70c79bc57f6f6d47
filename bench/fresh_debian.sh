#!/usr/bin/env bash
# Runs .ci/run (scripts/test, with everything it installs and builds) from a
# clean clone of this checkout's HEAD on a fresh Debian: a minimal system
# made by debootstrap (the smallest Debian there is, plus sudo), in a mount
# namespace of its own whose root is that system (so that the web engine's
# sandbox can make its user namespaces, as on a real machine). Prints how long
# the whole run took. Debian 12 (bookworm) by default; with --suite trixie,
# Debian 13. As root by default; with --user, as a normal user who may use
# sudo, as a developer would. With --package, instead: the package that
# scripts/package builds from a clean clone on one fresh system of the suite,
# installed with apt on another, untouched one, with an administrator's policy
# file in place (bench/installed_policy.sh): so what the package's
# dependencies leave out is missing there, as on a user's machine.
#
#   bench/fresh_debian.sh [--suite bookworm|trixie] [--user | --package] [folder]
#                                       (as root; folder: /var/tmp/mivra-fresh)
#
# The pristine system of each suite is made once in <folder>/base-<suite> and
# copied for each run; each run's system stays in <folder>/run-<suite> (and
# the package's build system in <folder>/build-<suite>) until the next run of
# that suite, so that both suites can be kept side by side.
set -euo pipefail
usage() {
  echo "usage: bench/fresh_debian.sh [--suite bookworm|trixie] [--user | --package] [folder]" >&2
  exit 2
}
suite=bookworm
as_user=
package=
while [ $# -gt 0 ]; do
  case $1 in
    --suite)
      [ $# -ge 2 ] || usage
      suite=$2
      shift 2
      ;;
    --suite=*)
      suite=${1#--suite=}
      shift
      ;;
    --user)
      as_user=1
      shift
      ;;
    --package)
      package=1
      shift
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage
case $suite in
  bookworm) release="Debian 12" ;;
  trixie) release="Debian 13" ;;
  *)
    echo "fresh_debian: unknown suite '$suite' (bookworm or trixie)" >&2
    exit 2
    ;;
esac
[ -z "$as_user" ] || [ -z "$package" ] || { echo "fresh_debian: --user and --package do not go together" >&2; exit 2; }
folder=${1:-/var/tmp/mivra-fresh}
repo=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "fresh_debian: run it as root" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap

mirror=http://deb.debian.org/debian
base=$folder/base-$suite
if [ ! -f "$base/.done" ]; then
  rm -rf "$base"
  mkdir -p "$folder"
  made=$(date +%s)
  debootstrap --variant=minbase "$suite" "$base" "$mirror"
  echo "fresh_debian: debootstrap of $suite into $base took $(($(date +%s) - made)) s"
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
  touch "$base/.done"
fi

# fresh <folder>: a copy of the pristine system there, with this machine's
# name service.
fresh() {
  rm -rf "$1"
  cp -a "$base" "$1"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
}
root=$folder/run-$suite
fresh "$root"
# inside_of <system> <command>: runs the command as root in that system.
inside_of() {
  local system=$1
  shift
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
  ' inside "$system" "$@"
}
# inside <command>: runs it as root in the run's fresh system.
inside() { inside_of "$root" "$@"; }

# clone_into <system> <home>: a clean clone of this checkout's HEAD in
# <system><home>/mivra.
clone_into() {
  git clone --quiet --no-hardlinks "$repo" "$1$2/mivra"
  git -C "$1$2/mivra" checkout --quiet "$(git -C "$repo" rev-parse HEAD)"
}

if [ -n "$package" ]; then
  start=$(date +%s)
  built=$folder/build-$suite
  fresh "$built"
  clone_into "$built" /root
  deb=$(inside_of "$built" /bin/bash -c "cd ~/mivra && scripts/package" | tail -1)
  if [ -z "$deb" ] || [ ! -f "$built/root/mivra/$deb" ]; then
    echo "fresh_debian: scripts/package made no package" >&2
    exit 1
  fi
  echo "fresh_debian: $deb built on a fresh $release in $(($(date +%s) - start)) s"
  cp "$built/root/mivra/$deb" "$built/root/mivra/build/bin/mivra-devserver" "$repo/bench/installed_policy.sh" "$root/root/"
  start=$(date +%s)
  status=0
  inside /bin/bash /root/installed_policy.sh || status=$?
  echo "fresh $release, the installed package with a policy file: exit $status after $(($(date +%s) - start)) s"
  exit "$status"
fi

home=/root
if [ -n "$as_user" ]; then
  inside /bin/bash -c 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends sudo >/dev/null &&
    useradd --create-home --shell /bin/bash dev && echo "dev ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/dev'
  home=/home/dev
fi
clone_into "$root" "$home"
[ -z "$as_user" ] || chown -R 1000:1000 "$root$home/mivra"

start=$(date +%s)
status=0
if [ -n "$as_user" ]; then
  inside /usr/sbin/runuser -u dev -- env -i PATH=/usr/bin:/bin HOME=$home /bin/bash -c "cd ~/mivra && .ci/run" || status=$?
else
  inside /bin/bash -c "cd ~/mivra && .ci/run" || status=$?
fi
echo "fresh $release, $([ -n "$as_user" ] && echo "a normal user with sudo" || echo root): .ci/run exit $status after $(($(date +%s) - start)) s"
exit "$status"
