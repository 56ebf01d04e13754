# The Debian package, made by `cpack -G DEB` in the build folder from what `cmake --install`
# installs. Its dependencies are worked out by dpkg-shlibdeps from the libraries the program
# links, so they follow the build rather than a hand-kept list.
set(CPACK_PACKAGE_NAME nodvane)
set(CPACK_PACKAGE_VENDOR "Nodvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Nodvane keeps you from being shown as away by presence-tracking software: while its switch is
on and the local time lies inside the window set for today, it presses a key of your choice
(F15 by default) every few minutes. In an X11 session key presses go through the XTEST
extension; on a Wayland desktop they go through the desktop's remote desktop portal (GNOME, KDE),
which asks for permission, or through a virtual keyboard (sway and other wlroots desktops).")
set(CPACK_PACKAGE_CONTACT "Nodvane maintainers <maintainers@nodvane.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # nodvane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NODVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On GNOME and KDE under Wayland keys go through the RemoteDesktop portal: a D-Bus service, which
# dpkg-shlibdeps cannot see. Recommended rather than required, since X11 and wlroots sessions do
# without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-desktop-portal)
include(CPack)
