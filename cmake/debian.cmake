# The Debian package's own files, made at configure time from the source's
# into ${HEFTSCAN_DEBIAN_DIR}: the man page gzipped, the copyright file in the
# machine-readable format (from LICENSE) and the changelog in Debian's format
# (from CHANGELOG.md). Also settles the maintainer, CPACK_PACKAGE_CONTACT.
include_guard(GLOBAL)

set(HEFTSCAN_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/doc/heftscan.1)

# --- maintainer ---------------------------------------------------------------

set(heftscan_mail_regex "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")

# git's answer in the source tree, or "" when it has none.
function(heftscan_git out)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} ${ARGN}
                  OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(answer "")
  endif()
  set(${out} "${answer}" PARENT_SCOPE)
endfunction()

# Who builds the package, as Debian's own tools find them: DEBFULLNAME and
# DEBEMAIL, else git's identity in the source tree, else the author of the
# source's last commit. Empty when none of them is a "Name <mail>".
function(heftscan_find_maintainer out)
  set(candidates)
  if(DEFINED ENV{DEBEMAIL})
    if("$ENV{DEBEMAIL}" MATCHES "<")
      list(APPEND candidates "$ENV{DEBEMAIL}")
    elseif(DEFINED ENV{DEBFULLNAME})
      list(APPEND candidates "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    endif()
  endif()
  find_package(Git QUIET)
  if(GIT_FOUND)
    heftscan_git(name config user.name)
    heftscan_git(mail config user.email)
    heftscan_git(author log -1 "--format=%an <%ae>")
    if(name AND mail)
      list(APPEND candidates "${name} <${mail}>")
    endif()
    list(APPEND candidates "${author}")
  endif()
  foreach(candidate IN LISTS candidates)
    if(candidate MATCHES "${heftscan_mail_regex}")
      set(${out} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Builds before this one cached a placeholder that Debian rejects.
if(CPACK_PACKAGE_CONTACT STREQUAL "heftscan developers <heftscan@localhost>")
  unset(CPACK_PACKAGE_CONTACT CACHE)
endif()
if(NOT CPACK_PACKAGE_CONTACT)
  heftscan_find_maintainer(heftscan_maintainer)
  if(heftscan_maintainer)
    set(CPACK_PACKAGE_CONTACT "${heftscan_maintainer}" CACHE STRING
        "Maintainer of the Debian package, as 'Name <mail>'")
  else()
    message(STATUS "No maintainer for the Debian package: set DEBFULLNAME and DEBEMAIL, "
                   "or -DCPACK_PACKAGE_CONTACT='Name <mail>'")
  endif()
endif()
if(CPACK_PACKAGE_CONTACT AND NOT CPACK_PACKAGE_CONTACT MATCHES "${heftscan_mail_regex}")
  message(FATAL_ERROR "CPACK_PACKAGE_CONTACT is '${CPACK_PACKAGE_CONTACT}', not 'Name <mail>'")
endif()

# --- changelog ------------------------------------------------------------------

# "Thu, 17 Dec 2026 00:00:00 +0000" for 2026-12-17.
function(heftscan_debian_date out date)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  math(EXPR dow "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${t} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${dow} day)
  list(GET months ${i} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${day}, ${d} ${month} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Appends `text` to the variable `out`, wrapped to 78 columns: `first` before
# the first line, `rest` before the others. `text` holds no ";" or brackets
# (see heftscan_debian_changelog).
function(heftscan_wrap out text first rest)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(result "${${out}}")
  set(line "${first}")
  set(fresh TRUE)
  foreach(word IN LISTS words)
    if(word STREQUAL "")
      continue()
    endif()
    string(LENGTH "${line} ${word}" length)
    if(fresh)
      string(APPEND line "${word}")
      set(fresh FALSE)
    elseif(length GREATER 78)
      string(APPEND result "${line}\n")
      set(line "${rest}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND result "${line}\n")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# CHANGELOG.md as a Debian changelog: one entry per release, newest first,
# from the one of `version` down. Each "### Heading" becomes "* Heading:" with
# its items below it as "- item"; other items and paragraphs are "* item".
# When `version` has no section yet, the "Unreleased" one stands for it,
# marked UNRELEASED and dated today.
function(heftscan_debian_changelog out markdown package version maintainer)
  file(READ "${markdown}" text)
  # Kept out of the list operations below, put back at the end.
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(APPEND lines "## end")

  set(entries "")    # finished entries, in order
  set(body "")       # the entry being read
  set(head "")       # its first line, empty before the first section
  set(trailer "")
  set(item "")       # the item or paragraph being read
  set(itemFirst "")
  set(itemRest "")
  set(inHeading FALSE)
  set(reading FALSE) # past the section of `version`, or at "Unreleased" before it
  set(found FALSE)
  string(TIMESTAMP today "%Y-%m-%d" UTC)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(## |### )" OR line MATCHES "^- " OR line MATCHES "^[ \t]*$")
      if(NOT item STREQUAL "")
        heftscan_wrap(body "${item}" "${itemFirst}" "${itemRest}")
        set(item "")
      endif()
    endif()
    if(line MATCHES "^## (.*)$")
      set(title "${CMAKE_MATCH_1}")
      if(reading AND NOT head STREQUAL "")
        string(APPEND entries "${head}\n\n${body}\n${trailer}\n")
      endif()
      set(head "")
      set(body "")
      set(inHeading FALSE)
      if(title MATCHES "^([0-9][^ ]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
        set(entryVersion "${CMAKE_MATCH_1}")
        heftscan_debian_date(date "${CMAKE_MATCH_2}")
        if(entryVersion STREQUAL version)
          set(found TRUE)
          set(reading TRUE)
        endif()
        set(head "${package} (${entryVersion}) unstable; urgency=medium")
      elseif(title STREQUAL "Unreleased")
        heftscan_debian_date(date "${today}")
        set(head "${package} (${version}) UNRELEASED; urgency=medium")
        # Only while `version` has no section of its own, which comes later.
        string(FIND "${text}" "\n## ${version} (" released)
        if(released EQUAL -1)
          set(found TRUE)
          set(reading TRUE)
        endif()
      endif()
      set(trailer " -- ${maintainer}  ${date}\n")
    elseif(line MATCHES "^### (.*)$")
      string(APPEND body "  * ${CMAKE_MATCH_1}:\n")
      set(inHeading TRUE)
    elseif(line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
      if(inHeading)
        set(itemFirst "    - ")
        set(itemRest "      ")
      else()
        set(itemFirst "  * ")
        set(itemRest "    ")
      endif()
    elseif(NOT line MATCHES "^[ \t]*$")
      string(STRIP "${line}" words)
      if(item STREQUAL "")
        set(item "${words}")
        set(itemFirst "  * ")
        set(itemRest "    ")
      else()
        string(APPEND item " ${words}")
      endif()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${markdown} has no section for ${version}, nor an Unreleased one")
  endif()
  string(REGEX REPLACE "\n+$" "\n" entries "${entries}")
  string(REPLACE "${semicolon}" ";" entries "${entries}")
  string(REPLACE "${open}" "[" entries "${entries}")
  string(REPLACE "${close}" "]" entries "${entries}")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# --- copyright ------------------------------------------------------------------

# LICENSE in the machine-readable format: its "Copyright (c) ..." line as the
# Copyright field, the text after it as the Expat licence's.
function(heftscan_debian_copyright out license package)
  file(READ "${license}" text)
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.*)$")
    message(FATAL_ERROR "${license}: no 'Copyright (c) ...' line")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" terms)
  string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REGEX REPLACE "\n" "\n " terms "${terms}")
  set(${out}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${package}

Files: *
Copyright: ${holders}
License: Expat
 ${terms}
" PARENT_SCOPE)
endfunction()

# --- the files --------------------------------------------------------------------

find_program(HEFTSCAN_GZIP gzip)
file(MAKE_DIRECTORY ${HEFTSCAN_DEBIAN_DIR})

# gzip -9n: the best compression and no name or time stamp in the header, as
# Debian asks of man pages and changelogs.
function(heftscan_gzip from to)
  execute_process(COMMAND ${HEFTSCAN_GZIP} -9n -c ${from} OUTPUT_FILE ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${from} failed: ${failed}")
  endif()
endfunction()

heftscan_debian_copyright(heftscan_copyright ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_NAME})
file(WRITE ${HEFTSCAN_DEBIAN_DIR}/copyright "${heftscan_copyright}")
if(HEFTSCAN_GZIP)
  heftscan_gzip(${PROJECT_SOURCE_DIR}/doc/heftscan.1 ${HEFTSCAN_DEBIAN_DIR}/heftscan.1.gz)
  if(CPACK_PACKAGE_CONTACT)
    heftscan_debian_changelog(heftscan_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
      ${PROJECT_NAME} ${PROJECT_VERSION} "${CPACK_PACKAGE_CONTACT}")
    file(WRITE ${HEFTSCAN_DEBIAN_DIR}/changelog "${heftscan_changelog}")
    heftscan_gzip(${HEFTSCAN_DEBIAN_DIR}/changelog ${HEFTSCAN_DEBIAN_DIR}/changelog.gz)
  endif()
endif()
