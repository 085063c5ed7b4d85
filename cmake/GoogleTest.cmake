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

# nuv_add_test(name SOURCES ... LIBS ... [ARGS ...] [HTTPS]): one GoogleTest binary, run by ctest under Wine (with
# ARGS); with HTTPS beside an HTTPS server on 127.0.0.1 with an untrusted certificate (tests/support/
# with_https_server.sh).
function(nuv_add_test name)
  cmake_parse_arguments(T "HTTPS" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nuv_test_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_HTTPS)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/with_https_server.sh ${NUV_WINE_RUN}
      $<TARGET_FILE:${name}> --gtest_color=no ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no ${T_ARGS})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "NUV_BUILD_DIR=${CMAKE_BINARY_DIR};NUV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
