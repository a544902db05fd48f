# Helpers shared by every package's CMakeLists.txt.
#
#   vmwp_library(NAME <pkg> SOURCES <files...> [DEPS <targets...>])
#     A static library target `vmwp_<pkg>`; `src/` is its include root, so
#     headers are included as "pkg/module.h".
#
#   vmwp_test(NAME <name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>]
#             [LAUNCHER <command...>] [PARTS <gtest filters...>])
#     A GoogleTest executable registered with CTest. Labels:
#       tsan     - also built and run in the ThreadSanitizer flavour
#       vcsim    - needs the vSphere simulator
#       e2e      - starts the plugin binary
#     The ThreadSanitizer flavour builds only tests labelled tsan; with
#     VMWP_UNIT_TESTS off, only tests labelled e2e are built.
#     LAUNCHER is put before the test's command. PARTS registers one CTest
#     test per filter, <name>.<filter>, and <name>.rest for the cases no
#     filter names, so that the parts of a long test run side by side; the
#     names registered are left in <name>_TESTS.
#
# Every test reuses one precompiled header per flavour (GoogleTest,
# GoogleMock and the standard headers they pull in), so a new test gets it
# without asking; the tests are compiled with the same flags, which is what
# lets them share it. The libraries have none: measured, it saved under a
# tenth of their compile time, where parsing is not what costs.
#
# Test sources are compiled with -O1 and line tables only: measured on a
# GoogleMock-heavy test, -O2 -g takes 2.5 times as long, and a test gains
# nothing from either (the code under test keeps the flavour's flags).
# g++ 12 at -O1 reports std::string concatenations as out of bounds (a known
# false positive of its inliner), so those two warnings are off for tests.
set(VMWP_TEST_COMPILE_OPTIONS -O1 -g1 -Wno-array-bounds -Wno-stringop-overflow)

set(VMWP_SRC_ROOT ${CMAKE_SOURCE_DIR}/src)

set(_vmwp_std_headers
  <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
  <optional> <string> <string_view> <utility> <vector>)

add_library(vmwp_pch_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cc)
target_link_libraries(vmwp_pch_test PRIVATE GTest::gtest GTest::gmock)
target_compile_options(vmwp_pch_test PRIVATE ${VMWP_TEST_COMPILE_OPTIONS})
target_precompile_headers(vmwp_pch_test PRIVATE ${_vmwp_std_headers}
  <gtest/gtest.h> <gmock/gmock.h> <filesystem> <fstream> <sstream> <thread>)

# Libraries of the sanitizer flavours are compiled a few sources at a time
# (unity builds): most of a small source's compile time is its headers, so
# one translation unit of VMWP_UNITY_BATCH sources costs little more than
# one source. Measured on the AddressSanitizer libraries from an empty
# cache, batches of 8 take about half the CPU time. The plain flavour keeps
# one unit per source, so that an edit recompiles that source alone. The
# batch files include their sources by paths relative to the build folder,
# so that ccache finds them from any checkout folder (CMake's own unity
# files name them by absolute path).
if(VMWP_SANITIZE)
  set(VMWP_UNITY_BATCH 8 CACHE STRING "sources per library translation unit (0: one each)")
else()
  set(VMWP_UNITY_BATCH 0 CACHE STRING "sources per library translation unit (0: one each)")
endif()

# Sets `out` to the batch files that stand for `sources` of `target`.
function(_vmwp_unity_sources target sources out)
  set(_files)
  list(LENGTH sources _count)
  set(_first 0)
  while(_first LESS _count)
    list(SUBLIST sources ${_first} ${VMWP_UNITY_BATCH} _batch)
    set(_content "")
    foreach(_src ${_batch})
      get_filename_component(_abs ${_src} ABSOLUTE)
      file(RELATIVE_PATH _rel ${CMAKE_CURRENT_BINARY_DIR} ${_abs})
      string(APPEND _content "#include \"${_rel}\"\n")
    endforeach()
    math(EXPR _index "${_first} / ${VMWP_UNITY_BATCH}")
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_${_index}.cc)
    file(CONFIGURE OUTPUT ${_file} CONTENT "${_content}" @ONLY)
    list(APPEND _files ${_file})
    math(EXPR _first "${_first} + ${VMWP_UNITY_BATCH}")
  endwhile()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

function(vmwp_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  string(REPLACE "/" "_" _target "vmwp_${A_NAME}")
  list(LENGTH A_SOURCES _count)
  if(VMWP_UNITY_BATCH GREATER 0 AND _count GREATER 1)
    _vmwp_unity_sources(${_target} "${A_SOURCES}" _sources)
    add_library(${_target} STATIC ${_sources})
  else()
    add_library(${_target} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${_target} PUBLIC ${VMWP_SRC_ROOT})
  target_link_libraries(${_target} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()

option(VMWP_UNIT_TESTS "build the unit tests (OFF: only the end-to-end tests)" ON)

function(vmwp_test)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS;LAUNCHER;PARTS" ${ARGN})
  set(${A_NAME}_TESTS "" PARENT_SCOPE)
  if(VMWP_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST A_LABELS)
    return()
  endif()
  if(NOT VMWP_UNIT_TESTS AND NOT "e2e" IN_LIST A_LABELS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${VMWP_SRC_ROOT} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${A_NAME} PRIVATE ${VMWP_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${A_NAME} REUSE_FROM vmwp_pch_test)
  set(_command ${A_LAUNCHER} $<TARGET_FILE:${A_NAME}>)
  set(_tests)
  if(A_PARTS)
    set(_named "")
    foreach(_filter ${A_PARTS})
      string(REGEX REPLACE "[^A-Za-z0-9]+" "_" _part "${_filter}")
      string(REGEX REPLACE "_$" "" _part "${_part}")
      add_test(NAME ${A_NAME}.${_part} COMMAND ${_command} --gtest_filter=${_filter})
      list(APPEND _tests ${A_NAME}.${_part})
      string(APPEND _named ":${_filter}")
    endforeach()
    string(SUBSTRING "${_named}" 1 -1 _named)
    add_test(NAME ${A_NAME}.rest COMMAND ${_command} --gtest_filter=-${_named})
    list(APPEND _tests ${A_NAME}.rest)
  else()
    add_test(NAME ${A_NAME} COMMAND ${_command})
    set(_tests ${A_NAME})
  endif()
  set(_labels unit ${A_LABELS})
  set_tests_properties(${_tests} PROPERTIES LABELS "${_labels}" TIMEOUT 600
    ENVIRONMENT "VMWP_SOURCE_DIR=${CMAKE_SOURCE_DIR};VMWP_BINARY_DIR=${CMAKE_BINARY_DIR}")
  set(${A_NAME}_TESTS ${_tests} PARENT_SCOPE)
endfunction()

# A benchmark that runs the plugin binary beside the agent-core and decipher
# stand-ins and the vSphere simulator, with the end-to-end fixtures of
# tests/main:
#   vmwp_fleet_bench(NAME <name> SOURCE <file>)
function(vmwp_fleet_bench)
  cmake_parse_arguments(A "" "NAME;SOURCE" "" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCE})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE vmwp_testsupport vmwp_vsphere_front
    nlohmann_json::nlohmann_json GTest::gtest_main)
  add_dependencies(${A_NAME} vmware_agent_plugin agent_core_stub decipher_stub)
  target_compile_definitions(${A_NAME}
    PRIVATE VMWP_PLUGIN_BINARY="$<TARGET_FILE:vmware_agent_plugin>"
            VMWP_AGENT_CORE_STUB="$<TARGET_FILE:agent_core_stub>"
            VMWP_DECIPHER_STUB="$<TARGET_FILE:decipher_stub>")
endfunction()
