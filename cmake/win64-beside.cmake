# The 64-bit tracer, configured and built by the 32-bit Windows build in
# win64/ inside it, from the same sources. The 32-bit build's tests, the zip
# and the scripts find it there:
#   QUILVEX_WIN64_DIR      the 64-bit build tree (ctest runs its own tests)
#   QUILVEX_TRACER64       its quilvex.exe (target quilvex64 builds it)
#   QUILVEX_FAKE_TRACER64  its scripted test tracer, when tests are built
#   QUILVEX_WINE_RUN64     Wine in its 64-bit prefix, where 32-bit programs
#                          run beside 64-bit ones
option(QUILVEX_WIN64 "Build the 64-bit tracer beside the 32-bit Windows build" ON)
if(NOT QUILVEX_WIN64)
  return()
endif()

find_program(QUILVEX_MINGW64_CXX x86_64-w64-mingw32-g++-posix)
if(NOT QUILVEX_MINGW64_CXX)
  message(FATAL_ERROR "The 64-bit tracer needs Debian's g++-mingw-w64-x86-64-posix (scripts/setup "
                      "installs it), or configure with -DQUILVEX_WIN64=OFF")
endif()

set(QUILVEX_WIN64_DIR ${CMAKE_BINARY_DIR}/win64)
set(QUILVEX_TRACER64 ${QUILVEX_WIN64_DIR}/tracer/quilvex.exe)
set(QUILVEX_WINE_RUN64 ${QUILVEX_WIN64_DIR}/wine-run)
if(QUILVEX_TESTS)
  set(QUILVEX_FAKE_TRACER64 ${QUILVEX_WIN64_DIR}/tests/fake_tracer.exe)
endif()

include(ExternalProject)
# The tracer first, for the scripts that want nothing else ...
ExternalProject_Add(quilvex64
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QUILVEX_WIN64_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/win64-steps
  CMAKE_ARGS -Wno-dev
             -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DQUILVEX_TESTS=${QUILVEX_TESTS}
             -DQUILVEX_BENCH=${QUILVEX_BENCH}
             -DQUILVEX_GTEST_SOURCE=${QUILVEX_GTEST_SOURCE}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quilvex
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QUILVEX_TRACER64}
  INSTALL_COMMAND "")
# ... and the rest of the 64-bit tree (its tests) with the whole build.
add_custom_target(quilvex64_all ALL
  COMMAND ${CMAKE_COMMAND} --build ${QUILVEX_WIN64_DIR}
  BYPRODUCTS ${QUILVEX_FAKE_TRACER64}
  COMMENT "Building the 64-bit tree"
  VERBATIM)
add_dependencies(quilvex64_all quilvex64)
