#!/usr/bin/env bash
# Installs what building, running and testing Nodvane needs on Debian 12. Quick when everything
# is already there: apt runs only for packages that are missing, npm only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libc++-dev libc++abi-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev libxi-dev libxkbcommon-dev xkb-data
  libbrotli-dev brotli
  libwayland-dev libwayland-bin wayland-protocols xdg-desktop-portal-dev
  plasma-wayland-protocols libxss-dev
  xvfb xinput xdotool x11-utils imagemagick librsvg2-bin dbus-daemon openbox
  sway swayidle wev
  mutter gnome-shell xwayland xdg-desktop-portal xdg-desktop-portal-gnome at-spi2-core gir1.2-atspi-2.0
  orca python3-pyatspi speech-dispatcher speech-dispatcher-espeak-ng libao4
  kwin-wayland xdg-desktop-portal-kde qtwayland5
  python3-gi python3-dbus
  dpkg-dev desktop-file-utils appstream locales
  chromium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# Node.js may come from Debian or elsewhere; only ask apt for it when there is none at all.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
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
if [[ -f tests/ui/package.json ]]; then
  stamp=tests/ui/node_modules/.installed-lock
  if [[ ! -f $stamp ]] || ! cmp -s tests/ui/package-lock.json "$stamp"; then
    echo "setup: installing the page-test tooling with npm"
    (cd tests/ui && npm ci --no-audit --no-fund --loglevel=error)
    cp tests/ui/package-lock.json "$stamp"
  fi
fi
