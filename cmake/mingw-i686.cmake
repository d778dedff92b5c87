# Cross toolchain for the win32 build: Debian's MinGW-w64 for i686.
set(LMX_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
