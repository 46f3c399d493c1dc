# Cross-builds the libraries and their tests for 64-bit Windows with Debian's MinGW-w64 (posix
# threads), against its own windows.h and wincrypt.h; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORMALIN_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORMALIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORMALIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORMALIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORMALIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests are Windows programs: CTest starts them through Wine.
find_program(ORMALIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORMALIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORMALIN_WINE})
endif()

# One self-contained .exe each: the C++ runtime and winpthreads linked in, so Wine needs no DLLs
# of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
