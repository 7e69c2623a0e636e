# What both mingw-w64 toolchain files share; FW_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${FW_MINGW_TRIPLET})

# The -posix flavour of the compilers: the connectors use std::thread, std::mutex and
# std::condition_variable, which the win32-thread flavour of GCC 12 does not offer.
find_program(CMAKE_C_COMPILER NAMES ${FW_MINGW_TRIPLET}-gcc-posix ${FW_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FW_MINGW_TRIPLET}-g++-posix ${FW_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FW_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in (C and C++ run-times, winpthread): each .exe runs alone on a machine with
# no compiler run-time installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The C99 printf family of mingw-w64 instead of the old system run-time's: %zu and %lld work,
# and numbers print exactly as on Linux (no three-digit exponents), so output stays byte-exact.
# The compiler still checks printf-style formats against the old run-time (it rejects %zu), so
# format checking is left to the Linux builds, which compile the same sources with every warning.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -Wno-format")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -Wno-format")
