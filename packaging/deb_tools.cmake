# Run by cpack: the tools the .deb needs, each named with the package that
# brings it, before anything is packed.
foreach(tool_package IN ITEMS "dpkg-shlibdeps:dpkg-dev" "file:file")
  string(REPLACE ":" ";" pair "${tool_package}")
  list(GET pair 0 tool)
  list(GET pair 1 package)
  find_program(KEVA_TOOL_${tool} ${tool})
  if(NOT KEVA_TOOL_${tool})
    message(FATAL_ERROR "cpack: the .deb needs ${tool} (Debian package ${package}), which is "
                        "not installed; bash scripts/setup.sh demo installs it")
  endif()
endforeach()
