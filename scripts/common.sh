# Shared by the project's scripts: finding the JDK and installing what a fresh machine lacks.
# Sourced, not run.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

say() { printf '== %s\n' "$*"; }

# The Debian packages among the arguments that are not installed.
missing_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  printf '%s\n' "${missing[@]}"
}

# Installs missing Debian packages when run as root; otherwise prints the one line that would.
ensure_packages() {
  local missing
  missing=$(missing_packages "$@" | xargs)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    exit 1
  fi
  say "installing $missing"
  if printf '%s\n' $missing | grep -q ':i386$\|^wine32$'; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

linux_packages=(cmake ninja-build g++ python3 openjdk-17-jdk-headless libgtest-dev libgmock-dev googletest libbenchmark-dev
                pkg-config)
# Making and checking the packages: the .deb (dpkg-shlibdeps, lintian) and the .zip.
package_packages=(dpkg-dev file lintian unzip)
win32_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32 xvfb xauth)
# The tray on a desktop of the session bus: sd-bus (loaded at run time), a private bus per
# test, the tests' own watcher and notification server in Debian's Python, and a real panel and
# notification daemon under Xvfb, clicked with xdotool.
desktop_packages=(libsystemd0 dbus-daemon python3-dbus python3-gi xfce4-panel xfconf dunst xdotool xvfb xauth)
# The win64 build: MinGW-w64 for x86_64 and the 64-bit Wine loader beside the 32-bit one.
win64_packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64)
# The fuzz build: clang and its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang libclang-rt-14-dev)

# The JDK of the machine's javac (Debian's JDK 17 unless LMX_JDK_HOME says otherwise).
find_jdk() {
  if [ -n "${LMX_JDK_HOME:-}" ]; then echo "$LMX_JDK_HOME"; return; fi
  local javac
  javac=$(readlink -f "$(command -v javac)")
  dirname "$(dirname "$javac")"
}

# The 64-bit Wine loader. Debian's `wine` prefers the 32-bit one whenever it is installed, and
# Debian 12 puts no `wine64` on PATH.
wine64_loader() { command -v wine64 || echo /usr/lib/wine/wine64; }

jobs() { local n; n=$(nproc); [ "$n" -gt 8 ] && n=8; echo "$n"; }
