# Writes what Debian wants in a package's documentation folder, at install
# time: the changelog (from CHANGELOG.md, in Debian's form, dated by
# SOURCE_DATE_EPOCH) and the copyright file (from LICENSE), and the man page,
# each compressed reproducibly. Needs KEVA_SOURCE_DIR, KEVA_VERSION,
# KEVA_MAINTAINER, KEVA_WORK_DIR, and the folders KEVA_DOC_DIRS and KEVA_MAN_DIR
# (relative to the install prefix).
include("${CMAKE_CURRENT_LIST_DIR}/source_date.cmake")
file(MAKE_DIRECTORY "${KEVA_WORK_DIR}")

# gzip -9n: no name and no time in the header, so the bytes depend on the text alone.
function(keva_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# The Debian form of a day "YYYY-MM-DD" at midnight UTC. string(TIMESTAMP)
# formats SOURCE_DATE_EPOCH alone, so the day's seconds stand there a moment
# (days from 1970-01-01 by the civil calendar's 400-year eras).
function(keva_debian_date out day)
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" matched "${day}")
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR shifted "${m} + 9")
  else()
    math(EXPR shifted "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${shifted} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR seconds "(${era} * 146097 + ${doe} - 719468) * 86400")
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${seconds}")
  string(TIMESTAMP text "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The changelog: each "## version (YYYY-MM-DD)" of CHANGELOG.md an entry of
# that day, its "- " items as "* ". What is listed as unreleased is in this
# build: it joins this version's entry, dated by SOURCE_DATE_EPOCH.
string(TIMESTAMP build_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(STRINGS "${KEVA_SOURCE_DIR}/CHANGELOG.md" lines)
set(changelog "")
set(open_entry FALSE)
set(entry_version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+)( \\(([0-9-]+)\\))?$")
    set(version "${CMAKE_MATCH_1}")
    set(day "${CMAKE_MATCH_3}")
    if(version STREQUAL "Unreleased")
      set(version "${KEVA_VERSION}")
    endif()
    if(version STREQUAL entry_version)
      continue()
    endif()
    if(open_entry)
      string(APPEND changelog "\n -- ${KEVA_MAINTAINER}  ${date}\n\n")
    endif()
    set(date "${build_date}")
    if(day)
      keva_debian_date(date "${day}")
    endif()
    string(APPEND changelog "keva (${version}) unstable; urgency=medium\n\n")
    set(open_entry TRUE)
    set(entry_version "${version}")
  elseif(open_entry AND line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(open_entry AND line MATCHES "^ +(.*)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT open_entry OR NOT changelog MATCHES "^keva \\(${KEVA_VERSION}\\)")
  message(FATAL_ERROR "CHANGELOG.md does not begin with ## ${KEVA_VERSION}")
endif()
string(APPEND changelog "\n -- ${KEVA_MAINTAINER}  ${date}\n")
file(WRITE "${KEVA_WORK_DIR}/changelog" "${changelog}")
keva_gzip("${KEVA_WORK_DIR}/changelog")

# The copyright file in Debian's machine-readable form, the licence as LICENSE has it.
file(READ "${KEVA_SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line and permission text found")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE "${KEVA_WORK_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: keva

Files: *
Copyright: ${holder}
License: Expat
 ${text}
")

configure_file("${KEVA_SOURCE_DIR}/docs/keva.1" "${KEVA_WORK_DIR}/keva.1" COPYONLY)
keva_gzip("${KEVA_WORK_DIR}/keva.1")

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(dir IN LISTS KEVA_DOC_DIRS)
  file(INSTALL "${KEVA_WORK_DIR}/changelog.gz" "${KEVA_WORK_DIR}/copyright"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/${dir}" FILE_PERMISSIONS ${readable})
endforeach()
if(KEVA_MAN_DIR)
  file(INSTALL "${KEVA_WORK_DIR}/keva.1.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${KEVA_MAN_DIR}"
       FILE_PERMISSIONS ${readable})
endif()
