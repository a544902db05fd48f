# Helpers shared by every package's CMakeLists.txt.
#
#   vmwp_library(NAME <pkg> SOURCES <files...> [DEPS <targets...>])
#     A static library target `vmwp_<pkg>`; `src/` is its include root, so
#     headers are included as "pkg/module.h".
#
#   vmwp_test(NAME <name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
#     A GoogleTest executable registered with CTest. Labels:
#       tsan     - also built and run in the ThreadSanitizer flavour
#       vcsim    - needs the vSphere simulator
#       e2e      - starts the plugin binary
#     The ThreadSanitizer flavour builds only tests labelled tsan.

set(VMWP_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)

function(vmwp_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  string(REPLACE "/" "_" _target "vmwp_${A_NAME}")
  add_library(${_target} STATIC ${A_SOURCES})
  target_include_directories(${_target} PUBLIC ${VMWP_SRC_ROOT})
  target_link_libraries(${_target} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()

function(vmwp_test)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(VMWP_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST A_LABELS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${VMWP_SRC_ROOT} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  set(_labels unit ${A_LABELS})
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${_labels}" TIMEOUT 600
    ENVIRONMENT "VMWP_SOURCE_DIR=${CMAKE_SOURCE_DIR};VMWP_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
