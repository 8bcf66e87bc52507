# The Debian package: `cmake --build build --target package` writes
# build/portico_<version>_<arch>.deb. Only the program, its desktop entry and
# its icon are installed; tests and benchmarks have no install rules.

install(FILES ${CMAKE_CURRENT_LIST_DIR}/portico.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/portico.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME portico)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Portico developers")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# The package always installs under /usr, whatever prefix a plain
# `cmake --install` of this build would use.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)

# The summary becomes the first line of the package's description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop shell for web-based business applications")
set(CPACK_PACKAGE_DESCRIPTION
  "Portico opens one window with an embedded Chromium view (Qt WebEngine) that
shows a web application's pages, and lends those pages what a browser lacks:
local files, raw TCP and UDP, a serial port, the system's printers and the
running of programs, through a JSON message bridge.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME portico)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Portico developers")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE is left unset: CPack asks
# `dpkg --print-architecture`.

# dpkg-shlibdeps finds the libraries the binary links. Qt WebEngine's helper
# process and Qt's platform plugins are loaded at run time, so it cannot see
# them. libserialport is opened with dlopen, only when a page uses the serial
# port, so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libserialport0")

include(CPack)
