# SOURCE_DATE_EPOCH for the package's dates and file times: as given, else the
# last commit's time, so that one commit always packs to the same bytes.
# Needs KEVA_SOURCE_DIR.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${KEVA_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
    # A source tree without its history: the changelog's time stands in.
    file(TIMESTAMP "${KEVA_SOURCE_DIR}/CHANGELOG.md" commit_time "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
