#!/usr/bin/env bash
# The Debian package: built with CPack from this build, it holds the program
# and its libraries under /usr, the desktop entry, the icon and AppStream
# metadata that validate, depends on what the program links, and the program
# starts from the unpacked tree.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

(cd "$build" && cpack -G DEB -B "$tmp/dist" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(find "$tmp/dist" -maxdepth 1 -name 'mivra_*_amd64.deb' 2>/dev/null | sort | head -1)
[ -n "$deb" ] || fail "no mivra_<version>_amd64.deb"
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/Mivra ./usr/lib/x86_64-linux-gnu/mivra/libApp.so ./usr/lib/x86_64-linux-gnu/mivra/libMivraWebEngine.so \
  ./usr/lib/x86_64-linux-gnu/mivra/libMivraToolkit.so.0 ./usr/share/applications/io.github.mivra.Mivra.desktop \
  ./usr/share/icons/hicolor/48x48/apps/mivra.png ./usr/share/icons/hicolor/256x256/apps/mivra.png \
  ./usr/share/metainfo/io.github.mivra.Mivra.metainfo.xml ./usr/share/man/man1/Mivra.1.gz \
  ./usr/share/doc/mivra/copyright ./usr/share/doc/mivra/changelog.gz ./usr/share/doc/mivra/examples/policies.json \
  ./usr/share/mivra/qtwebengine_dictionaries/en_US.bdic; do
  grep -qx -- "$path" <<<"$contents" || fail "the package has no $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6webenginecore6 libqt6widgets6 libqt6keychain1 libqt6network6; do
  grep -q "$library" <<<"$depends" || fail "Depends names no $library: $depends"
done
echo "contents and dependencies"

# lintian: no errors and no warnings (the private libraries need no ldconfig,
# the maintainer's address is a real one, the manual page reads cleanly).
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian finds faults"; }
echo "lintian"

dpkg-deb -x "$deb" "$tmp/root"
# The metadata validates; the one finding let through is the homepage that
# Mivra does not have (AppStream 1.0 warns of it; lintian's override says why).
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/io.github.mivra.Mivra.metainfo.xml" >"$tmp/appstream.log" 2>&1
grep -E '^[EW]: ' "$tmp/appstream.log" | grep -vE ': url-homepage-missing( |$)' >"$tmp/appstream.faults"
{ grep -q 'Validation' "$tmp/appstream.log" && [ ! -s "$tmp/appstream.faults" ]; } ||
  { cat "$tmp/appstream.log"; fail "appstreamcli does not accept the metadata"; }
# lintian is told of the missing homepage exactly where the validator raises it.
if grep -qE ': url-homepage-missing( |$)' "$tmp/appstream.log"; then
  [ -f "$tmp/root/usr/share/lintian/overrides/mivra" ] || fail "no lintian override for the missing homepage"
else
  [ ! -e "$tmp/root/usr/share/lintian/overrides/mivra" ] || fail "a lintian override that this release's lintian does not need"
fi
desktop-file-validate "$tmp/root/usr/share/applications/io.github.mivra.Mivra.desktop" || fail "the desktop entry does not validate"
# The desktop's mail program when chosen: it takes mail links, with the address.
grep -qx "MimeType=x-scheme-handler/mailto;" "$tmp/root/usr/share/applications/io.github.mivra.Mivra.desktop" ||
  fail "the desktop entry takes no mail links"
grep -qx "Exec=Mivra %u" "$tmp/root/usr/share/applications/io.github.mivra.Mivra.desktop" ||
  fail "the desktop entry is given no address"
echo "metadata"

# --version: Mivra's version first, then the engine's, from the packaged module.
"$tmp/root/usr/bin/Mivra" --version >"$tmp/version" 2>&1 || fail "--version: $(cat "$tmp/version")"
for line in "1 Mivra [0-9.]*" "2 网页引擎: Chromium [0-9][0-9.]*（安全补丁 [0-9][0-9.]*）"; do
  sed -n "${line%% *}p" "$tmp/version" | grep -qx "${line#* }" || fail "--version, line ${line%% *}: $(cat "$tmp/version")"
done
[ "$(wc -l <"$tmp/version")" = 2 ] || fail "--version says more: $(cat "$tmp/version")"
# The example policy file is one that Mivra takes whole (read by the build
# tree's Mivra: only that one reads the file that the variable names).
example=$tmp/root/usr/share/doc/mivra/examples/policies.json
MIVRA_POLICY_FILE=$example "$build/bin/Mivra" --show-policy >"$tmp/policy" 2>&1 || fail "--show-policy: $(cat "$tmp/policy")"
grep -qxF "server.host: mail.example.com（策略文件，已锁定）" "$tmp/policy" || fail "the example policy is not read: $(cat "$tmp/policy")"
grep -q "忽略" "$tmp/policy" && fail "the example policy has what Mivra ignores: $(cat "$tmp/policy")"
# The packaged program, out of the build tree, does not read it.
MIVRA_POLICY_FILE=$example "$tmp/root/usr/bin/Mivra" --show-policy >"$tmp/policy" 2>&1
{ grep -q "^策略文件: /etc/mivra/policies.json" "$tmp/policy" && ! grep -qF "$example" "$tmp/policy"; } ||
  fail "the packaged program read the tests' policy file: $(cat "$tmp/policy")"
# Not even when the packaged tree stands inside the build tree that it was
# built in (as when someone makes the packager's build path and links it to
# /usr): the installed programs and libraries hold no trace of the variable.
inside=$(mktemp -d "$build/.unpacked.XXXXXX")
leave() {
  local kept=$?
  rm -rf "$inside"
  (exit "$kept")
  cleanup
}
trap leave EXIT
dpkg-deb -x "$deb" "$inside"
MIVRA_POLICY_FILE=$example "$inside/usr/bin/Mivra" --show-policy >"$tmp/policy" 2>&1
{ grep -q "^策略文件: /etc/mivra/policies.json" "$tmp/policy" && ! grep -qF "$example" "$tmp/policy"; } ||
  fail "the packaged program, inside the build tree, read the tests' policy file: $(cat "$tmp/policy")"
rm -rf "$inside"
found=$(find "$tmp/root/usr/bin" "$tmp/root/usr/lib" -type f -exec grep -l -a -F MIVRA_POLICY_FILE {} +)
[ -z "$found" ] || fail "the installed files name MIVRA_POLICY_FILE: $found"
grep -q -a -F MIVRA_POLICY_FILE "$build/lib/"*/mivra/libApp.so || fail "the build tree's libApp does not read the tests' variable"
echo "the tests' policy variable: read by the build tree's Mivra alone, absent from the package"
mkdir -p "$tmp/home"
run=$((run + 1))
err=$tmp/mivra.$run.err
HOME="$tmp/home" "$tmp/root/usr/bin/Mivra" 2>"$err" &
pid=$!
wait_line "存储目录: $tmp/home/.local/share/Mivra"
window_named Mivra
win=$found
sleep 1
wait_drawn 100 60  # the login screen's logo
grep -q "$build" /proc/"$pid"/maps && fail "the unpacked program uses libraries of the build tree"
wait_line "拼写检查词典: $tmp/root/usr/share/mivra/qtwebengine_dictionaries/en_US.bdic"
echo "the packaged program starts, with its spell checker's dictionary"
echo PASS
