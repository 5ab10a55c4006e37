# Read by cpack as it makes each package (CPACK_PROJECT_CONFIG_FILE), so that
# the tools are looked for on the machine that packages, not where cmake ran.
#
# The run-time dependencies of the Debian package come from dpkg-shlibdeps
# (package dpkg-dev), which CPack runs only with the file program (package
# file) at hand; without either, they are stated by hand, as dpkg-shlibdeps
# finds them for a build on Debian 12 with GCC 12.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(VHDLSCAN_FILE_PROGRAM file)
  find_program(VHDLSCAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(VHDLSCAN_FILE_PROGRAM AND VHDLSCAN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 5), libgcc-s1 (>= 3.0)")
    message(STATUS "vhdlscan: no file or no dpkg-shlibdeps; Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  endif()
endif()
