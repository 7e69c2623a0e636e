# Installation and the Debian package: `cmake --install <build>` puts the three programs in bin,
# a man page for each in share/man/man1, the examples in share/ferrowind/examples and the result
# file's description, the example udev rules and the README in share/doc/ferrowind;
# `cpack -G DEB` (in the build folder) makes ferrowind_<version>_<arch>.deb from the same rules.
include(GNUInstallDirs)

set(FW_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/ferrowind)
set(FW_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/ferrowind/examples)

foreach(program ferrowind rolkan chipsim ferrowind-station)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/examples/minidriver.hex ${PROJECT_SOURCE_DIR}/examples/firmware.hex
              ${PROJECT_SOURCE_DIR}/examples/config.hex ${PROJECT_SOURCE_DIR}/examples/example.nwp
              ${PROJECT_SOURCE_DIR}/examples/example.hcd
        DESTINATION ${FW_EXAMPLES_INSTALL_DIR})
# The udev rules grant device access to a group: a policy for the site to choose, so they are
# shipped as an example to copy to /etc/udev/rules.d, not installed active.
install(FILES ${PROJECT_SOURCE_DIR}/docs/result-json.md ${PROJECT_SOURCE_DIR}/docs/udev/60-ferrowind.rules
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${FW_DOC_INSTALL_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrowind)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ferrowind maintainers")
set(CPACK_PACKAGE_CONTACT "Ferrowind maintainers <ferrowind@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Loader and test tool for Bluetooth controller chips, with a virtual chip")
set(CPACK_PACKAGE_DESCRIPTION
    "ferrowind loads minidriver, firmware and configuration images into a Bluetooth controller chip over HCI on a serial line or USB and verifies them; rolkan runs manufacturing tests, one command per run; chipsim is a virtual chip on a pseudo-terminal for trying both without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Installed programs carry no debug information.
set(CPACK_STRIP_FILES ON)
# Dependencies from the libraries the programs really link (libusb-1.0-0, the C and C++
# run-times, and the station database's SQLite and libpq when built with them); without
# dpkg-shlibdeps, the list it would give on Debian 12.
find_program(FW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), libusb-1.0-0 (>= 2:1.0.22)")
  if(FW_STATION_WITH_SQLITE)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0 (>= 3.24)")
  endif()
  if(FW_STATION_WITH_LIBPQ)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libpq5 (>= 10)")
  endif()
endif()
include(CPack)
