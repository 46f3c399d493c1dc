# What both Windows toolchain files share: Debian's MinGW-w64 with posix threads, its own windows.h
# and wincrypt.h, and Wine to run the tests. The including file sets ORMALIN_MINGW_TRIPLET and
# ORMALIN_WINE_NAMES.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ORMALIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORMALIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORMALIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORMALIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests are Windows programs: CTest starts them through Wine.
find_program(ORMALIN_WINE NAMES ${ORMALIN_WINE_NAMES} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(ORMALIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORMALIN_WINE})
endif()

# One self-contained .exe each: the C++ runtime and winpthreads linked in, so Wine needs no DLLs
# of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The window's Qt (scripts/windows-qt.sh builds it) lies outside the toolchain's root; its tools
# (moc, rcc, uic) are the host's own Qt 6 of the same version.
set(ORMALIN_QT_PREFIX "" CACHE PATH "A Qt 6 built for this target, for the window")
if(ORMALIN_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORMALIN_QT_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${ORMALIN_QT_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "")
  execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH OUTPUT_VARIABLE multiarch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${multiarch}/cmake CACHE PATH "")
endif()
