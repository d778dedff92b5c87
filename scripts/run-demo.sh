#!/usr/bin/env bash
# The main job: builds the Linux library and the plug-in's jars, installs the plug-in home
# (cmake --install) and links its VM library to the machine's JDK, names it in a registry
# folder of its own, and starts a real Java VM through the library with lmxhost, with the
# start-up phase timings switched on. lmxhost shows the folders the plug-in's Java side was
# given, and opens a link through the Java side: the web browser is a script of the demo's that
# says which address reached it. Last, the control panel beside the library reports the runtime
# choice and the tray icon setting it finds, and its diagnosis explains every setting and VM
# option with where it came from.
# While the VM runs the tray icon is shown with its tooltip and balloon; with --tray you use it:
# on the real desktop when DBUS_SESSION_BUS_ADDRESS names a session bus (the panel's icon and
# menu, the desktop's notification; press Enter to stop), otherwise lmxhost plays the desktop
# shell from the terminal (open the menu and choose, double-click, click the balloon) until you
# type quit.
#   scripts/run-demo.sh [--tray]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages cmake ninja-build g++ python3 openjdk-17-jdk-headless
jdk=$(find_jdk)
build=${LMX_BUILD_DIR:-$top/build/linux-demo}

say "building in $build"
cmake --preset demo -S "$top" -B "$build" -DLMX_JDK_HOME="$jdk" >/dev/null
cmake --build "$build" --target lmxcore lmx_desktop deploy lmxhost lmxpanel lmx_jars -j "$(jobs)" >/dev/null

demo=$build/demo
home=$demo/prefix/lib/lumiox
say "plug-in home $home, installed (VM library from $jdk)"
rm -rf "$demo"
cmake --install "$build" --prefix "$demo/prefix" >/dev/null
# As the package's post-installation step does: the VM library is the machine's JDK's.
mkdir -p "$home/lib/server" "$demo/registry"
ln -s "$jdk/lib/server/libjvm.so" "$home/lib/server/libjvm.so"
cat >"$demo/registry/system.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]
"JavaHome"="$home"
"HideSystemTrayIcon"=dword:00000000
REG

cat >"$demo/browser" <<'SH'
#!/bin/sh
# The demo's web browser: it only says which address it was asked to open.
printf 'demo browser: asked to open %s\n' "$1"
SH
chmod +x "$demo/browser"

host_arguments=()
for argument in "$@"; do
  if [ "$argument" = --tray ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    say "the tray icon goes to the desktop of the session bus"
    argument=--desktop
  fi
  host_arguments+=("$argument")
done

say "starting the Java VM through the library"
LMX_REGISTRY_DIR=$demo/registry DEPLOY_PERF_ENABLED=true BROWSER=$demo/browser \
  "$home/bin/lmxhost" --library "$home/bin/liblmxcore.so" --open-link https://www.example.org/lumiox "${host_arguments[@]}"

say "the control panel (what the tray menu's Open Control Panel shows)"
LMX_REGISTRY_DIR=$demo/registry "$home/bin/lmxpanel"

say "the diagnosis (lmxpanel --diagnose): what a start does and why, from the library's own code"
LMX_REGISTRY_DIR=$demo/registry "$home/bin/lmxpanel" --diagnose || say "the diagnosis says the VM would not start"
