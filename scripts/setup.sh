#!/usr/bin/env bash
# Installs what Nodvane needs on Debian 12. Quick when everything is already there: apt runs only
# for packages that are missing, npm only when the lock changed.
#   scripts/setup.sh run    what building and running the program needs (scripts/run.sh)
#   scripts/setup.sh test   that and everything the tests need (scripts/test.sh); the default
set -euo pipefail
cd "$(dirname "$0")/.."

purpose=${1:-test}
if [[ $purpose != run && $purpose != test ]]; then
  echo "usage: scripts/setup.sh [run|test]" >&2
  exit 2
fi

# The program's build (the package's too: build-essential brings dpkg-dev) and, on a machine
# without a display, the private X server and the screenshot scripts/run.sh takes there.
packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev libxkbcommon-dev
  xkb-data libxss-dev libbrotli-dev brotli librsvg2-bin
  libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols
  xvfb xdotool imagemagick
)
# The tests: the compilers and libraries of the sanitizer, libc++ and fuzzing builds, the headless
# desktops (mutter and GNOME Shell, KWin, sway) with their portals, the screen reader, the
# stand-ins' Python and the page tests' Chromium.
test_packages=(
  clang libclang-rt-14-dev clang-format libc++-dev libc++abi-dev
  libgtest-dev libgmock-dev googletest libxi-dev
  xdg-desktop-portal-dev xinput x11-utils dbus-daemon openbox
  sway swayidle wev
  mutter gnome-shell xwayland xdg-desktop-portal xdg-desktop-portal-gnome at-spi2-core gir1.2-atspi-2.0
  orca python3-pyatspi speech-dispatcher speech-dispatcher-espeak-ng libao4
  kwin-wayland xdg-desktop-portal-kde qtwayland5
  python3-gi python3-dbus
  desktop-file-utils appstream locales
  chromium
)
if [[ $purpose == test ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# Node.js may come from Debian or elsewhere; only ask apt for it when there is none at all.
if [[ $purpose == test ]] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# Front-end test tooling (page tests in headless Chromium).
if [[ $purpose == test && -f tests/ui/package.json ]]; then
  stamp=tests/ui/node_modules/.installed-lock
  if [[ ! -f $stamp ]] || ! cmp -s tests/ui/package-lock.json "$stamp"; then
    echo "setup: installing the page-test tooling with npm"
    (cd tests/ui && npm ci --no-audit --no-fund --loglevel=error)
    cp tests/ui/package-lock.json "$stamp"
  fi
fi
