# Makes the installed forms of the documentation; run by the build as
#   cmake -DACTION=... [-DNAME=VALUE ...] -P cmake/docs.cmake
#
# ACTION=manpage    IN (the page in the source tree), OUT, VERSION, GZIP:
#                   writes OUT, the page with "vhdlscan VERSION" as the source
#                   field of its .TH line, and OUT.gz
# ACTION=gzip       IN, OUT, GZIP: OUT is IN compressed the way Debian wants it
#                   (best compression, no name or time stamp in the header)
# ACTION=copyright  LICENSE, TEMPLATE, OUT, CONTACT: OUT is the copyright file
#                   in Debian's machine-readable format, with the holder and
#                   the text of the licence taken from LICENSE
# ACTION=markdown   IN, SOURCE (IN's path in the source tree, relative to its
#                   top), INSTALLED (the full path IN is installed as), MAP,
#                   OUT, optionally TEXT: OUT is IN with its links pointed at
#                   the installed files.  MAP lists SOURCE-PATH=INSTALLED-PATH
#                   pairs, separated by "|", of what is installed; a link into
#                   the source tree resolves through the longest pair whose
#                   source path is the link's path or a directory above it.
#                   A link to anything not installed keeps only its text.
#                   Before that, the parts that only the source tree's copy
#                   shows go, and those that only the installed copy shows
#                   come out of their comment:
#                     <!-- source tree only -->
#                     ...
#                     <!-- end of source tree only -->
#                     <!-- installed only
#                     ...
#                     -->
#                   each marker a line of its own.  TEXT lists FROM=TO pairs,
#                   separated by "|", of plain text to replace as well.
cmake_minimum_required(VERSION 3.25)

function(compress in out)
  cmake_path(GET out PARENT_PATH dir)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND "${GZIP}" -9nc "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${in}: ${rc}")
  endif()
endfunction()

# Takes every block of the text in the variable TEXT_VAR that runs from a line
# OPEN to the next line CLOSE out of it, the two markers included, and puts in
# its place the lines between them when KEEP is true, nothing otherwise.
function(take_blocks text_var open close keep)
  set(rest "\n${${text_var}}")
  set(out "")
  string(LENGTH "\n${open}" open_length)
  string(LENGTH "\n${close}" close_length)
  while(TRUE)
    string(FIND "${rest}" "\n${open}" at)
    if(at LESS 0)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(APPEND out "${before}")
    math(EXPR inside "${at} + ${open_length} - 1")
    string(SUBSTRING "${rest}" ${inside} -1 rest)
    string(FIND "${rest}" "\n${close}" end)
    if(end LESS 0)
      message(FATAL_ERROR "${IN}: a block that begins with \"${open}\" does not end")
    endif()
    if(keep)
      string(SUBSTRING "${rest}" 0 ${end} block)
      string(APPEND out "${block}")
    endif()
    math(EXPR after "${end} + ${close_length} - 1")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endwhile()
  string(APPEND out "${rest}")
  string(SUBSTRING "${out}" 1 -1 out)
  set(${text_var} "${out}" PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "manpage")
  file(READ "${IN}" page)
  # .TH TITLE SECTION DATE SOURCE MANUAL: the source field becomes "vhdlscan VERSION".
  set(th "(\n\\.TH [^ \n]+ [^ \n]+ [^ \n]+ )(vhdlscan|\"vhdlscan[^\"\n]*\")( [^\n]*\n)")
  string(REGEX MATCHALL "\n\\.TH " heads "\n${page}")
  list(LENGTH heads n)
  if(NOT n EQUAL 1 OR NOT "\n${page}" MATCHES "${th}")
    message(FATAL_ERROR "${IN}: expected one line \".TH VHDLSCAN 1 DATE vhdlscan MANUAL\"")
  endif()
  string(REGEX REPLACE "${th}" "\\1\"vhdlscan ${VERSION}\"\\3" page "\n${page}")
  string(SUBSTRING "${page}" 1 -1 page)
  file(WRITE "${OUT}" "${page}")
  compress("${OUT}" "${OUT}.gz")

elseif(ACTION STREQUAL "gzip")
  compress("${IN}" "${OUT}")

elseif(ACTION STREQUAL "copyright")
  file(READ "${LICENSE}" text)
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "${LICENSE}: no line \"Copyright (c) YEAR HOLDER\"")
  endif()
  set(COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${text}" "Permission is hereby granted" start)
  if(start LESS 0)
    message(FATAL_ERROR "${LICENSE}: not the MIT (Expat) licence")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(STRIP "${text}" text)
  # Continuation lines of a field begin with a space; an empty one is " .".
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " LICENSE_TEXT " ${text}")
  configure_file("${TEMPLATE}" "${OUT}" @ONLY)

elseif(ACTION STREQUAL "markdown")
  file(READ "${IN}" doc)
  take_blocks(doc "<!-- source tree only -->\n" "<!-- end of source tree only -->\n" FALSE)
  take_blocks(doc "<!-- installed only\n" "-->\n" TRUE)
  string(REPLACE "|" ";" map "${MAP}")
  cmake_path(GET SOURCE PARENT_PATH source_dir)
  cmake_path(GET INSTALLED PARENT_PATH installed_dir)
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]*\\)" links "${doc}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX MATCH "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" _ "${link}")
    set(label "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    set(fragment "${CMAKE_MATCH_3}")
    if(path STREQUAL "" OR path MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
      continue()  # an anchor in the same file, or an address
    endif()
    set(slash "")
    if(path MATCHES "/$")
      set(slash "/")
    endif()
    if(source_dir STREQUAL "")
      set(target "${path}")
    else()
      set(target "${source_dir}/${path}")
    endif()
    cmake_path(NORMAL_PATH target)
    string(REGEX REPLACE "/$" "" target "${target}")
    set(best "")
    set(best_length -1)
    foreach(pair IN LISTS map)
      string(REGEX MATCH "^([^=]+)=(.+)$" _ "${pair}")
      set(from "${CMAKE_MATCH_1}")
      set(to "${CMAKE_MATCH_2}")
      string(LENGTH "${from}" length)
      string(FIND "${target}/" "${from}/" at)
      if(length GREATER best_length AND at EQUAL 0)
        string(LENGTH "${target}" target_length)
        string(SUBSTRING "${target}" ${length} ${target_length} rest)
        set(best "${to}${rest}")
        set(best_length ${length})
      endif()
    endforeach()
    if(best STREQUAL "")
      message(STATUS "${SOURCE}: ${path} is not installed; the installed copy shows only the link text")
      string(REPLACE "${link}" "${label}" doc "${doc}")
    else()
      file(RELATIVE_PATH relative "${installed_dir}" "${best}")
      if(relative STREQUAL "")
        set(relative ".")
      endif()
      string(REPLACE "${link}" "[${label}](${relative}${slash}${fragment})" doc "${doc}")
    endif()
  endforeach()
  string(REPLACE "|" ";" replacements "${TEXT}")
  foreach(pair IN LISTS replacements)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
    string(REPLACE "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" doc "${doc}")
  endforeach()
  file(WRITE "${OUT}" "${doc}")

else()
  message(FATAL_ERROR "docs.cmake: unknown ACTION \"${ACTION}\"")
endif()
