# Cross-builds the libraries and their tests for 64-bit Windows; the tests run under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORMALIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(ORMALIN_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
