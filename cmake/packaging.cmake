# Installation and packaging.
#
#   cmake --install BUILD --prefix PREFIX   PREFIX/bin/vhdlscan, PREFIX/share/man/man1/vhdlscan.1,
#                                           PREFIX/share/doc/vhdlscan/formats.md
#   cd BUILD && cpack -G DEB                a Debian package of the same files under /usr
#
# The version of the package is the project's VERSION; it is kept nowhere else.

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/vhdlscan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/formats.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(VHDLSCAN_PACKAGE_MAINTAINER "vhdlscan developers <vhdlscan@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vhdlscan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vhdlscan developers")
set(CPACK_PACKAGE_CONTACT "${VHDLSCAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lexical scanner of VHDL designs")
set(CPACK_PACKAGE_DESCRIPTION
    "vhdlscan is the lexical scanner of a VHDL design tool. Run in a design's work
directory, it reads the design list design.dgn, scans every unit's source in the
parent directory and writes, for each unit, a raw token stream (UNIT.rdr) and a
token stream without translate-off regions (UNIT.lex). Over the whole run it
builds an identifier file, with a line for every identifier, attribute and
literal numbered in the run, and a constant file, with the type and value of
every literal other than a real literal. All files are DOS text files.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vhdlscan)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VHDLSCAN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The run-time dependencies come from dpkg-shlibdeps (package dpkg-dev) where
# it is there; otherwise they are stated by hand, as dpkg-shlibdeps finds them
# for a build on Debian 12 with GCC 12.
find_program(VHDLSCAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VHDLSCAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 5), libgcc-s1 (>= 3.0)")
endif()

include(CPack)
