#!/usr/bin/env bash
# The main job: builds the Linux library, lays out a plug-in home whose VM library is the
# machine's JDK, names it in a registry folder of its own, and starts a real Java VM through
# the library with lmxhost, with the start-up phase timings switched on.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages cmake ninja-build g++ python3 openjdk-17-jdk-headless
jdk=$(find_jdk)
build=${LMX_BUILD_DIR:-$top/build/linux-demo}

say "building in $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLMX_BUILD_TESTS=OFF \
  -DLMX_JDK_HOME="$jdk" >/dev/null
cmake --build "$build" --target lmxcore deploy lmxhost -j "$(jobs)" >/dev/null

demo=$build/demo
home=$demo/lumiox
say "plug-in home $home (VM library from $jdk)"
rm -rf "$demo"
mkdir -p "$home/bin" "$home/lib/server" "$demo/registry"
cp "$build/bin/liblmxcore.so" "$build/bin/libdeploy.so" "$build/bin/lmxhost" "$home/bin/"
ln -s "$jdk/lib/server/libjvm.so" "$home/lib/server/libjvm.so"
cat >"$demo/registry/system.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]
"JavaHome"="$home"
REG

say "starting the Java VM through the library"
LMX_REGISTRY_DIR=$demo/registry DEPLOY_PERF_ENABLED=true "$home/bin/lmxhost" --library "$home/bin/liblmxcore.so"
