# keva_windows_resources(TARGET DESCRIPTION [ICON file]): the manifest, the
# version information and an optional icon, compiled into a Windows program.
function(keva_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "ICON" "")
  set(KEVA_PROGRAM ${target})
  set(KEVA_DESCRIPTION ${description})
  set(KEVA_MANIFEST ${PROJECT_SOURCE_DIR}/platform/win32/program.manifest)
  set(KEVA_ICON_LINE "")
  if(ARG_ICON)
    set(KEVA_ICON_LINE "1 ICON \"${ARG_ICON}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/platform/win32/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # The resource compiler reads the manifest and icon itself: a change to
  # them rebuilds the resources.
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${KEVA_MANIFEST} ${ARG_ICON})
endfunction()
