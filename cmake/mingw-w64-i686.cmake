# Cross build for 32-bit Windows with the mingw-w64 compilers (Debian: g++-mingw-w64-i686-posix).
# Use: cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DFW_TESTS=OFF
set(FW_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
