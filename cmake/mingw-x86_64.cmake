# Cross toolchain for the win64 build: Debian's MinGW-w64 for x86_64.
set(LMX_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
