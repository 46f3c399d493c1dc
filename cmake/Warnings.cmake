# Project-wide compiler settings: warnings and the optional sanitizer build. Warnings become errors
# only with ORMALIN_WERROR (the test script and CI), so that a user's own build never fails on a
# warning that a newer compiler or another build type brings.
add_library(ormalin_options INTERFACE)
# Headers are included by their folder ("platform/thread.h") from the one source root.
target_include_directories(ormalin_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(ormalin_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
# g++ 12 inlines std::string's insert and append at -O2/-O3 and then reports copies of unbounded
# length that "may overlap" wherever a string is built from pieces ("x" + s, s + "y"); the
# standard library's own code, in every such line of ours. It finds nothing real there (overlapping
# copies are caught at run time by the AddressSanitizer suite), so it is off for that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ormalin_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(ORMALIN_WERROR)
  target_compile_options(ormalin_options INTERFACE -Werror)
endif()
if(ORMALIN_SANITIZE)
  target_compile_options(ormalin_options INTERFACE -fsanitize=${ORMALIN_SANITIZE} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(ormalin_options INTERFACE -fsanitize=${ORMALIN_SANITIZE})
endif()
if(ORMALIN_FUZZ)
  # The libraries get the fuzzer's coverage hooks; only the fuzz targets link its main.
  target_compile_options(ormalin_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# ormalin_library(NAME [DEPS ...]): one static library made of every .cpp in the calling folder.
function(ormalin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_link_libraries(${name} PUBLIC ormalin_options ${ARG_DEPS})
endfunction()
