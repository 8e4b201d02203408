# Sourced by the demo and test commands: their builds (the test command's
# seven of the same sources) go through the compiler cache in the user's
# cache folder, so that each build after the first, and every run after the
# first, is mostly cache hits. A launcher the caller chose is kept; it
# counts for a build folder when it is first configured.
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER-ccache}
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-ccache}
