#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from this build, unpacked into a scratch
# root (what dpkg -i puts on disk), checked the way the desktop and the package tools check it,
# and the installed program started from there on an X server of its own.
#   - the package: name, version, architecture, dependencies worked out by dpkg-shlibdeps, every
#     file in its place, and apt able to satisfy the dependencies on this system;
#   - the menu entry passes desktop-file-validate, the metainfo appstreamcli's pedantic check;
#   - the icon: the drawing plus PNG renderings of the right sizes;
#   - the command line: --version and --help print and succeed without a display, an unknown
#     option fails with a message, and GTK's own --display works;
#   - the running program: its window carries the icon (32 x 32 among its _NET_WM_ICON images,
#     drawn out to a PNG) and the class the menu entry names, a stale login entry is rewritten to
#     the installed program and named like the menu entry, the entry of earlier versions is gone,
#     and screenshots of the window, its icon, the Linux permission help and the About box with
#     the icon are kept for people to look at.
#
#   installed_program_test.sh BUILD_DIR SCREENSHOT_DIR
set -uo pipefail
build=$1
shots=$2

# shellcheck source=scripts/lib/e2e.sh
source "$(dirname "$0")/../../scripts/lib/e2e.sh"
e2e_begin

# --- the package
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/package/nodvane_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb; cpack made: $(ls "$work/package")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == nodvane && $(field Version) == "$version" ]] ||
  fail "package $(field Package) $(field Version), expected nodvane $version"
depends=$(field Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libx11-6 libxtst6 libbrotli1 libc6; do
  [[ $depends == *"$library "* || $depends == *"$library,"* || $depends == *"$library" ]] ||
    fail "Depends lacks $library (dpkg-shlibdeps should have found it): $depends"
done

# The portal is a D-Bus service that no linked library names, so it is recommended by hand.
[[ $(field Recommends) == *xdg-desktop-portal* ]] ||
  fail "Recommends lacks xdg-desktop-portal: $(field Recommends)"

# What the package would pull in must be there for the taking; apt only simulates here.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt cannot satisfy the package's dependencies"; }

root=$work/root
dpkg-deb --extract "$deb" "$root" || fail "dpkg-deb could not unpack the package"
share=$root/usr/share
expected=(
  usr/bin/nodvane
  usr/share/applications/com.nodvane.app.desktop
  usr/share/metainfo/com.nodvane.app.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/com.nodvane.app.svg
  usr/share/doc/nodvane/LICENSE-inter.txt
  usr/share/doc/nodvane/LICENSE-jetbrains-mono.txt
)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/com.nodvane.app.png")
done
for file in "${expected[@]}"; do
  [[ -f $root/$file ]] || fail "the package has no /$file"
done
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/com.nodvane.app.png
  [[ $(identify -format '%wx%h' "$png") == "${size}x${size}" ]] ||
    fail "$png is $(identify -format '%wx%h' "$png"), not ${size}x${size}"
done
[[ -x $root/usr/bin/nodvane ]] || fail "/usr/bin/nodvane is not executable"

# --- what the desktop reads
desktop-file-validate "$share/applications/com.nodvane.app.desktop" >"$work/validate.log" 2>&1
[[ $? -eq 0 && ! -s $work/validate.log ]] ||
  { cat "$work/validate.log" >&2; fail "desktop-file-validate found problems in the menu entry"; }
grep -qx 'Exec=nodvane' "$share/applications/com.nodvane.app.desktop" ||
  fail "the menu entry does not start nodvane from the search path"
grep -qx 'Icon=com.nodvane.app' "$share/applications/com.nodvane.app.desktop" ||
  fail "the menu entry does not name the icon"

# appstreamcli exits 0 on pedantic findings; every finding is a line "X: id:line: tag".
appstreamcli validate --no-net --pedantic "$share/metainfo/com.nodvane.app.metainfo.xml" \
  >"$work/metainfo.log" 2>&1
status=$?
if [[ $status -ne 0 ]] || grep -Eq '^[EWIP]: ' "$work/metainfo.log"; then
  cat "$work/metainfo.log" >&2
  fail "appstreamcli found problems in the metainfo"
fi
grep -q "<release version=\"$version\"" "$share/metainfo/com.nodvane.app.metainfo.xml" ||
  fail "the metainfo has no release entry for $version"

# --- the command line, with no display at all
program=$root/usr/bin/nodvane
e2e_show_on_failure "$work/err" "standard error of the command line"
e2e_show_on_failure "$work/out" "standard output of the command line"
run_cli() { env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >"$work/out" 2>"$work/err"; }
run_cli --version || fail "--version exited $?"
[[ $(cat "$work/out") == "nodvane $version" && ! -s $work/err ]] ||
  fail "--version printed '$(cat "$work/out")'"
run_cli --help || fail "--help exited $?"
grep -q '^Usage: nodvane \[OPTION...\]$' "$work/out" && [[ ! -s $work/err ]] ||
  fail "--help printed no usage line"
run_cli --frobnicate
status=$?
[[ $status -eq 2 && ! -s $work/out ]] || fail "an unknown option exited $status"
grep -q "^nodvane: unrecognized option '--frobnicate'$" "$work/err" ||
  fail "an unknown option was not named on standard error"
: >"$work/out" # nothing here is to be shown with a failure further on
: >"$work/err"

# --- the installed program on its own X server, found as a desktop finds it: the scratch root's
#     share folder ahead of the system's, for the icon theme and the menu entry.
e2e_start_xvfb
display=$DISPLAY
# A bus of its own: on a shared one the installed program would hand over to any other instance.
e2e_start_session_bus
export XDG_DATA_DIRS=$share:/usr/share
mkdir -p "$HOME/.config/com.nodvane.app" "$HOME/.config/autostart" "$shots"
rm -f "$shots"/*.png

# "Open on startup" on, and a login entry left behind by a program that has since moved away.
cat >"$HOME/.config/com.nodvane.app/config.json" <<'JSON'
{
  "enabled": false,
  "key": { "key": "F15", "modifiers": [] },
  "days": [
    { "enabled": true, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 },
    { "enabled": true, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 },
    { "enabled": true, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 },
    { "enabled": true, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 },
    { "enabled": true, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 },
    { "enabled": false, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 },
    { "enabled": false, "start_hour": 9, "start_min": 0, "end_hour": 17, "end_min": 0 }
  ],
  "interval_secs": 240,
  "open_on_startup": true,
  "theme": "light"
}
JSON
# The entry is named like the menu entry, so that a start at login gets the same app id from the
# portal; earlier versions named it Nodvane.desktop, and such an entry is left here too.
autostart=$HOME/.config/autostart/com.nodvane.app.desktop
old_autostart=$HOME/.config/autostart/Nodvane.desktop
printf '[Desktop Entry]\nType=Application\nName=Nodvane\nExec="/opt/gone/nodvane"\n' >"$autostart"
printf '[Desktop Entry]\nType=Application\nName=Nodvane\nExec="/opt/gone/nodvane"\n' >"$old_autostart"

# GTK's own option picks the display; the environment names none.
e2e_start_program env -u DISPLAY "$program" --display="$display"
e2e_focus_window

xprop -id "$window" WM_CLASS _NET_WM_ICON >"$work/xprop" 2>&1 || fail "xprop could not read the window"
grep -q '^WM_CLASS(STRING) = "nodvane", "Nodvane"$' "$work/xprop" ||
  fail "the window's class does not match the menu entry's StartupWMClass: $(grep WM_CLASS "$work/xprop")"
grep -q 'Icon (32 x 32):' "$work/xprop" ||
  fail "the window carries no 32 x 32 icon: $(grep -o 'Icon ([0-9]* x [0-9]*)' "$work/xprop" | tr '\n' ' ')"

# The 32 x 32 image the window hands to window managers, drawn out of _NET_WM_ICON (width,
# height, then one ARGB value per pixel) for people to look at; it must be the program's purple.
xprop -id "$window" -notype 32c _NET_WM_ICON | tr -d ' ' | cut -d= -f2 | tr ',' '\n' | awk '
  BEGIN { print "# ImageMagick pixel enumeration: 32,32,255,srgba" }
  { v[NR] = $1 }
  END {
    i = 1
    while (i < NR) {
      w = v[i]; h = v[i + 1]; i += 2
      if (w == 32 && h == 32) {
        for (p = 0; p < 1024; p++) {
          c = v[i + p]
          a = int(c / 16777216) % 256; r = int(c / 65536) % 256; g = int(c / 256) % 256; b = c % 256
          printf "%d,%d: (%d,%d,%d,%d)\n", p % 32, int(p / 32), r, g, b, a
        }
        exit
      }
      i += w * h
    }
  }' >"$work/icon32.txt"
convert "txt:$work/icon32.txt" "$shots/installed-window-icon-32.png" 2>/dev/null ||
  fail "could not draw the window's 32 x 32 icon"
icon_purple=$(convert "$shots/installed-window-icon-32.png" -background white -flatten -fuzz 10% \
  -fill black +opaque '#8a48c8' -fill white -opaque '#8a48c8' -format '%[fx:round(mean*w*h)]' info:)
((icon_purple > 300)) || fail "the window's 32 x 32 icon is not Nodvane's ($icon_purple purple pixels)"
convert "$shots/installed-window-icon-32.png" -filter point -resize 800% "$shots/installed-window-icon-32-enlarged.png"

# The stale entry now starts the installed program, and TryExec lets the session skip it should
# that program go away.
installed=$(realpath "$program")
grep -qxF "Exec=\"$installed\"" "$autostart" && grep -qxF "TryExec=$installed" "$autostart" ||
  { cat "$autostart" >&2; fail "the login entry was not rewritten to the installed program"; }
grep -qxF "Name=Nodvane" "$autostart" ||
  { cat "$autostart" >&2; fail "the login entry does not show the product's name"; }
[[ ! -e $old_autostart ]] || fail "the login entry of earlier versions was left in place"
[[ -f $share/applications/$(basename "$autostart") ]] ||
  fail "the login entry is not named like the menu entry: $(ls "$share"/applications)"
desktop-file-validate "$autostart" >"$work/validate.log" 2>&1
[[ $? -eq 0 && ! -s $work/validate.log ]] ||
  { cat "$work/validate.log" >&2; fail "desktop-file-validate found problems in the login entry"; }

press() { xdotool key --delay 150 "$@"; }

shot installed-window "$window"
press Tab Return # "?" opens the permission help
shot installed-permission "$window"
press shift+Tab Return # the open help took the focus; back on "?", Return closes it

# The About box, from the application menu: F10 opens the first menu, Down picks its first item.
press F10 Down Return
about=
for _ in $(seq 100); do
  about=$(xdotool search --onlyvisible --name '^About Nodvane$' 2>/dev/null | head -n1)
  [[ -n $about ]] && break
  sleep 0.1
done
[[ -n $about ]] || fail "the About box did not open"
shot installed-about "$about"

# The About box shows the icon: nothing else in it is purple, and the 128-pixel logo's ground
# gives thousands of such pixels.
purple=$(convert "$shots/installed-about.png" -fuzz 10% -fill black +opaque '#8a48c8' \
  -fill white -opaque '#8a48c8' -format '%[fx:round(mean*w*h)]' info:)
((purple > 3000)) || fail "the About box shows no icon ($purple purple pixels)"

# No window manager hands out the focus here: the test moves it to the box and back.
xdotool windowfocus --sync "$about" && press Escape
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^About Nodvane$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^About Nodvane$' >/dev/null 2>&1 && fail "Escape did not close the About box"
e2e_quit ctrl+q "the program"
echo "the package installs, validates and runs; screenshots in $shots"
