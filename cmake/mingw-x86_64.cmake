# Cross-compiling for 64-bit Windows with the mingw-w64 x86_64 toolchain
# (Debian: g++-mingw-w64-x86-64, mingw-w64-x86-64-dev).
#
#   cmake --preset windows64
#   cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TALVEC_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
