# Cross build for 64-bit Windows with the mingw-w64 compilers (Debian: g++-mingw-w64-x86-64-posix).
# Use: cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DFW_TESTS=OFF
set(FW_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
