# GTest::gtest and GTest::gtest_main for the tests. A Windows cross build has no GoogleTest for its
# target, so it compiles Debian's sources (package googletest); its gtest_main enters at wmain, as
# the toolchain's -municode wants, and hands GoogleTest the UTF-16 arguments.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(TAVROLIN_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS "${TAVROLIN_GTEST_SOURCE}/src/gtest-all.cc")
    message(FATAL_ERROR "No GoogleTest sources in ${TAVROLIN_GTEST_SOURCE}: apt-get install googletest")
  endif()
  add_library(tavrolin_gtest STATIC "${TAVROLIN_GTEST_SOURCE}/src/gtest-all.cc")
  target_include_directories(tavrolin_gtest SYSTEM PUBLIC "${TAVROLIN_GTEST_SOURCE}/include"
    PRIVATE "${TAVROLIN_GTEST_SOURCE}")
  add_library(tavrolin_gtest_main STATIC "${CMAKE_CURRENT_LIST_DIR}/gtest_wmain.cpp")
  target_link_libraries(tavrolin_gtest_main PUBLIC tavrolin_gtest)
  add_library(GTest::gtest ALIAS tavrolin_gtest)
  add_library(GTest::gtest_main ALIAS tavrolin_gtest_main)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
