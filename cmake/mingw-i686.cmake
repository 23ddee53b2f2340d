# Cross-compiling for 32-bit Windows with the mingw-w64 i686 toolchain
# (Debian: g++-mingw-w64-i686, mingw-w64-i686-dev).
#
#   cmake --preset windows
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALVEC_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
