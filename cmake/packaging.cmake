# Installation and packaging.
#
#   cmake --install BUILD --prefix PREFIX   installs under PREFIX:
#       bin/vhdlscan
#       share/man/man1/vhdlscan.1.gz
#       share/doc/vhdlscan/  README.md, formats.md, decisions.md, copyright, changelog.gz,
#                            examples/ (README.md; demo/, the demo design;
#                            formats-guide/, the design of the formats guide)
#   cd BUILD && cpack -G DEB                a Debian package of the same files under /usr
#
# The version of the package, of the program, of the manual page and of the
# newest CHANGELOG entry is the project's VERSION; only the CHANGELOG repeats
# it, and a test (tests/test_docs.cpp) holds the two together.

include(GNUInstallDirs)

set(VHDLSCAN_PACKAGE_MAINTAINER "vhdlscan developers <vhdlscan@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# --- The installed forms of the documents, made in BUILD/doc ---------------
#
# The manual page gets the version in its header; it and the changelog are
# compressed as Debian wants them.  The copyright file is made from LICENSE.
# The installed Markdown documents have their links pointed at the installed
# files (a link to anything not installed keeps only its text), and lose the
# parts that speak of the source tree (cmake/docs.cmake, ACTION=markdown).

find_program(VHDLSCAN_GZIP gzip REQUIRED)
set(_doc ${PROJECT_BINARY_DIR}/doc)
set(_docs_script ${PROJECT_SOURCE_DIR}/cmake/docs.cmake)
set(_docdir ${CMAKE_INSTALL_FULL_DOCDIR})

# What is installed where: source path (from the top of the source tree) = full installed path.
set(_installed_docs
    "README.md=${_docdir}/README.md"
    "LICENSE=${_docdir}/copyright"
    "CHANGELOG=${_docdir}/changelog.gz"
    "docs/formats.md=${_docdir}/formats.md"
    "docs/decisions.md=${_docdir}/decisions.md"
    "docs/vhdlscan.1=${CMAKE_INSTALL_FULL_MANDIR}/man1/vhdlscan.1.gz"
    "examples=${_docdir}/examples")
string(JOIN "|" _map ${_installed_docs})

add_custom_command(
  OUTPUT ${_doc}/vhdlscan.1 ${_doc}/vhdlscan.1.gz
  COMMAND ${CMAKE_COMMAND} -DACTION=manpage -DIN=${PROJECT_SOURCE_DIR}/docs/vhdlscan.1 -DOUT=${_doc}/vhdlscan.1
          -DVERSION=${PROJECT_VERSION} -DGZIP=${VHDLSCAN_GZIP} -P ${_docs_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/vhdlscan.1 ${_docs_script}
  COMMENT "Manual page vhdlscan.1.gz"
  VERBATIM)
add_custom_command(
  OUTPUT ${_doc}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DACTION=gzip -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG -DOUT=${_doc}/changelog.gz
          -DGZIP=${VHDLSCAN_GZIP} -P ${_docs_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG ${_docs_script}
  COMMENT "changelog.gz"
  VERBATIM)
add_custom_command(
  OUTPUT ${_doc}/copyright
  COMMAND ${CMAKE_COMMAND} -DACTION=copyright -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/copyright.in -DOUT=${_doc}/copyright
          -DCONTACT=${VHDLSCAN_PACKAGE_MAINTAINER} -P ${_docs_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/copyright.in ${_docs_script}
  COMMENT "copyright"
  VERBATIM)
# The Markdown documents, each with the links of the installation.
set(_markdown README.md docs/formats.md docs/decisions.md examples/README.md)
set(_markdown_out)
foreach(source IN LISTS _markdown)
  string(REGEX REPLACE "^docs/" "" installed "${source}")
  add_custom_command(
    OUTPUT ${_doc}/${installed}
    COMMAND ${CMAKE_COMMAND} -DACTION=markdown -DIN=${PROJECT_SOURCE_DIR}/${source} -DSOURCE=${source}
            -DINSTALLED=${_docdir}/${installed} -DMAP=${_map} -DOUT=${_doc}/${installed} -P ${_docs_script}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${_docs_script}
    COMMENT "${installed} with the links of the installation"
    VERBATIM)
  list(APPEND _markdown_out ${_doc}/${installed})
endforeach()
add_custom_target(vhdlscan_docs ALL
  DEPENDS ${_doc}/vhdlscan.1.gz ${_doc}/changelog.gz ${_doc}/copyright ${_markdown_out})

# --- Install rules ----------------------------------------------------------

# The program itself is installed by the top CMakeLists.txt.  A stripped
# installation (cmake --install --strip, and cpack) also loses the .comment
# and .note sections, as with Debian's dh_strip.
if(CMAKE_STRIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(_bindir "${CMAKE_INSTALL_BINDIR}")
  else()
    set(_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}${_bindir}/$<TARGET_FILE_NAME:vhdlscan>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

install(FILES ${_doc}/vhdlscan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_doc}/README.md ${_doc}/formats.md ${_doc}/decisions.md ${_doc}/copyright ${_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_doc}/examples/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The designs without any outputs of earlier scans.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.vhd" PATTERN "design.dgn")

# --- The Debian package -----------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vhdlscan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vhdlscan developers")
set(CPACK_PACKAGE_CONTACT "${VHDLSCAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lexical scanner of VHDL designs")
# Lines of at most 79 characters: in the control file each gets a leading space.
set(CPACK_PACKAGE_DESCRIPTION
    "vhdlscan is the lexical scanner of a VHDL design tool. Run in a design's
work directory, it reads the design list design.dgn, scans every unit's
source in the parent directory and writes, for each unit, a raw token stream
(UNIT.rdr) and a token stream without translate-off regions (UNIT.lex). Over
the whole run it builds an identifier file, with a line for every
identifier, attribute and literal numbered in the run, and a constant file,
with the type and value of every literal other than a real literal. All
files are DOS text files.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vhdlscan)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VHDLSCAN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The run-time dependencies are settled when cpack runs (cmake/cpack-deb.cmake):
# by dpkg-shlibdeps where it and the file program are there, otherwise a fixed list.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-deb.cmake)

include(CPack)
