# Cross-builds the libraries and their tests for 32-bit Windows, the system's first platform; the
# tests run under 32-bit Wine (Debian's wine32, of the i386 architecture).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORMALIN_MINGW_TRIPLET i686-w64-mingw32)
set(ORMALIN_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
