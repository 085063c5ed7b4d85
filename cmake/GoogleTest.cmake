# GoogleTest from the sources of Debian's googletest package, built with the cross compiler.
set(NUV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${NUV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()

# nuv_add_test(name SOURCES ... LIBS ... [ARGS ...] [HTTPS] [FOREGROUND_CASES ...]): one GoogleTest binary, run by
# ctest under Wine (with ARGS); with HTTPS beside an HTTPS server on 127.0.0.1 with an untrusted certificate
# (tests/support/with_https_server.sh). FOREGROUND_CASES (Suite.Case names) need the foreground window or
# the keyboard focus, which every process on the display shares and a window that another test shows
# meanwhile takes away: they leave this entry for one of their own, name_foreground, which runs alone.
function(nuv_add_test name)
  cmake_parse_arguments(T "HTTPS" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;FOREGROUND_CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nuv_test_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_HTTPS)
    set(command ${CMAKE_SOURCE_DIR}/tests/support/with_https_server.sh ${NUV_WINE_RUN} $<TARGET_FILE:${name}>)
  else()
    set(command ${name})
  endif()
  set(entries ${name})
  if(T_FOREGROUND_CASES)
    list(JOIN T_FOREGROUND_CASES ":" cases)
    add_test(NAME ${name} COMMAND ${command} --gtest_color=no ${T_ARGS} "--gtest_filter=-${cases}")
    add_test(NAME ${name}_foreground COMMAND ${command} --gtest_color=no ${T_ARGS} "--gtest_filter=${cases}")
    set_tests_properties(${name}_foreground PROPERTIES RUN_SERIAL TRUE)
    list(APPEND entries ${name}_foreground)
  else()
    add_test(NAME ${name} COMMAND ${command} --gtest_color=no ${T_ARGS})
  endif()
  # Passed only with GoogleTest's closing line: under Wine a stack overflow can end the process with exit code 0
  # in the middle of its tests, which the exit code alone would count as passed.
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "NUV_BUILD_DIR=${CMAKE_BINARY_DIR};NUV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  if(T_LABELS)
    set_tests_properties(${entries} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
