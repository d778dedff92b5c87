#!/usr/bin/env bash
# The .deb as CPack makes it from this build: its control fields, conffile and contents,
# lintian without an error or a warning that has no override, the VM library link that its
# postinst makes (from /usr/lib/jvm/default-java, else the java alternative's runtime, else
# none) and that its postrm removes, and the packaged home starting the real Java VM.
#   deb_test.sh BUILD-DIR JDK-HOME
set -euo pipefail
build=$1 jdk=$2
work=$(mktemp -d "$build/deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
deb=$(echo "$work"/out/lmxcore_*.deb)
[ -f "$deb" ] || fail "no package in $work/out"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lmxcore ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.6.0.4 ] || fail "Version: $(field Version)"
[ "$(field Recommends)" = "default-jre-headless, libsystemd0" ] || fail "Recommends: $(field Recommends)"
field Depends | grep -q 'libc6' || fail "Depends lacks the C library: $(field Depends)"
field Depends | grep -q 'jre\|jdk' && fail "Depends requires a Java runtime: $(field Depends)"

dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/lmxcore/system.reg ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root home=$work/root/usr/lib/lumiox
for file in usr/lib/lumiox/bin/liblmxcore.so usr/lib/lumiox/bin/liblmxdesktop.so usr/lib/lumiox/bin/libdeploy.so \
            usr/lib/lumiox/bin/lmxpanel usr/lib/lumiox/bin/lmxhost usr/lib/lumiox/lib/plugin.jar \
            usr/lib/lumiox/lib/deploy.jar usr/include/lmxcore/lmxcore.h usr/lib/cmake/lmxcore/lmxcoreConfig.cmake \
            usr/lib/pkgconfig/lmxcore.pc usr/share/doc/lmxcore/copyright usr/share/doc/lmxcore/changelog.gz \
            usr/share/lintian/overrides/lmxcore etc/lmxcore/system.reg; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
[ ! -e "$home/lib/server" ] || fail "the package itself holds the VM library's folder"
grep -qxF '[HKEY_LOCAL_MACHINE\SOFTWARE\Tessaly\Lumiox\1.6.0_04]' "$root/etc/lmxcore/system.reg" ||
  fail "system.reg lacks the product's key: $(cat "$root/etc/lmxcore/system.reg")"
grep -qxF '"JavaHome"="/usr/lib/lumiox"' "$root/etc/lmxcore/system.reg" || fail "system.reg does not name the home"
gzip -dc "$root/usr/share/doc/lmxcore/changelog.gz" | head -n 1 | grep -q '^lmxcore (1\.6\.0\.4)' ||
  fail "the changelog is not of this version"

lintian --allow-root --no-cfg --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"
echo "lintian: no error, no warning without an override"

# postinst and postrm against the unpacked tree as the package root.
postinst() { DPKG_ROOT=$root sh "$work/control/postinst" configure; }
link=$home/lib/server/libjvm.so
fake_runtime() { mkdir -p "$root/$1/lib/server" "$root/$1/bin"; : >"$root/$1/lib/server/libjvm.so"; : >"$root/$1/bin/java"; }
fake_runtime opt/alternative
mkdir -p "$root/usr/bin"
ln -s ../../opt/alternative/bin/java "$root/usr/bin/java"
postinst
[ "$(readlink "$link")" = /opt/alternative/lib/server/libjvm.so ] || fail "without default-java: $(readlink "$link")"
fake_runtime usr/lib/jvm/openjdk
ln -s openjdk "$root/usr/lib/jvm/default-java"
postinst
[ "$(readlink "$link")" = /usr/lib/jvm/default-java/lib/server/libjvm.so ] || fail "with default-java: $(readlink "$link")"
DPKG_ROOT=$root sh "$work/control/postrm" remove
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "postrm left the link"
rm -rf "$root/usr/lib/jvm/default-java" "$root/usr/bin/java"
postinst 2>"$work/postinst.err"
[ ! -L "$link" ] || fail "without any runtime postinst made a link"
grep -q default-jre-headless "$work/postinst.err" || fail "without any runtime postinst says nothing"
echo "postinst and postrm: the link follows the default runtime and goes with the package"

# The packaged (stripped) home starts the real VM, its link pointing at this machine's JDK.
mkdir -p "$home/lib/server" "$work/registry" "$work/user"
ln -sfn "$jdk/lib/server/libjvm.so" "$link"
sed "s|/usr/lib/lumiox|$home|" "$root/etc/lmxcore/system.reg" >"$work/registry/system.reg"
LMX_REGISTRY_DIR=$work/registry HOME=$work/user XDG_CONFIG_HOME=$work/user/config XDG_DATA_HOME=$work/user/data \
  "$home/bin/lmxhost" >"$work/lmxhost.log" 2>&1 || fail "the packaged lmxhost: $(cat "$work/lmxhost.log")"
grep -q "the Java VM ran" "$work/lmxhost.log" || fail "the packaged lmxhost: $(cat "$work/lmxhost.log")"
echo "deb test: passed"
