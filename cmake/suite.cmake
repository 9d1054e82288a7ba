include(GoogleTest)

# A precompiled header serves only sources compiled with the options it was made with. Some test programs'
# libraries add -fPIC (Qt) or -pthread (GLib) to them, so every test program, and the header, is compiled
# with both.
set(SUITE_TEST_CODE_FLAGS -fPIC -pthread)

# suite_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <seconds>]
#            [COST <seconds>] [OWN_MAIN])
#
# One GoogleTest executable, each of its tests registered with ctest on its own so they run in parallel.
# TIMEOUT (300 s unless given) is only a safety net for a hung test.
# COST is about how long one of its tests takes. Without timings of its own (a fresh build folder, as CI
# has), ctest starts tests in the order they are defined, so long real-window tests defined last would
# start last and stretch the end of the run; it starts those of a higher cost first.
# Label "process" marks tests that start other processes, "network" tests that bind sockets; such tests
# take their loopback address and temporary folders from testing/support, so parallel runs never clash.
function(suite_test)
  cmake_parse_arguments(T "OWN_MAIN" "NAME;TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Test sources are compiled in batches: each includes GoogleTest and often Qt, whose parsing was most of
  # a test object's compile time. A file that does not fit a batch (names clashing with another's) says so
  # with SKIP_UNITY_BUILD_INCLUSION.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON)
  # GCC takes a batched source for a header and warns of test fixtures in anonymous namespaces.
  target_compile_options(${T_NAME} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
  # GoogleTest's header, precompiled once for all test programs (testing/support). C++ sources only: a C
  # source goes into a library of its own that the test links.
  target_precompile_headers(${T_NAME} REUSE_FROM suite_test_headers)
  target_compile_options(${T_NAME} PRIVATE ${SUITE_TEST_CODE_FLAGS})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} suite_test_support GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  if(T_LABELS)
    # gtest_discover_tests would split a list into separate arguments; keep the labels one value.
    string(REPLACE ";" "\\;" labels "${T_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# suite_benchmark(NAME <name> SOURCES <files...> [LIBS <targets...>])
# Benchmarks are built with the rest (so they keep compiling) and run by scripts/bench, never by ctest.
function(suite_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT SUITE_BENCHMARKS OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# suite_exports(TARGET <shared library> HEADER <public header> MACRO <X-macro name>)
#
# A public library lists its exports once, as an X-macro in its public header:
#   #define QLX_EXPORT_LIST(X) X(1, QLX_Initialize) X(2, QLX_Finalize) ...
# This generates the linker version script from that list, so exactly those names are exported, and
# builds everything else with hidden visibility.
function(suite_exports)
  cmake_parse_arguments(E "" "TARGET;HEADER;MACRO" "" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.map)
  add_custom_command(
    OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${E_HEADER} -DMACRO=${E_MACRO} -DOUT=${script}
            -P ${PROJECT_SOURCE_DIR}/cmake/version_script.cmake
    DEPENDS ${E_HEADER} ${PROJECT_SOURCE_DIR}/cmake/version_script.cmake
    COMMENT "Export list of ${E_TARGET}")
  add_custom_target(${E_TARGET}_map DEPENDS ${script})
  add_dependencies(${E_TARGET} ${E_TARGET}_map)
  set_target_properties(${E_TARGET} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${E_TARGET} PRIVATE -Wl,--version-script=${script})
endfunction()

# suite_fuzzer(NAME <name> SOURCES <files...> [LIBS <targets...>])
#
# A libFuzzer target, built only in the fuzz configuration (SUITE_FUZZ, clang). scripts/fuzz runs each for a
# bounded time, with the seeds of <folder>/tests/fuzz_seeds/<name> and first the inputs that once failed
# it, kept in <folder>/tests/fuzz_regressions/<name>. The target links fuzz_budget, which times every
# input against the target's CPU budget (testing/support/fuzz_budget.cpp).
function(suite_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT SUITE_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} fuzz_budget)
  target_compile_definitions(${F_NAME} PRIVATE FUZZ_TARGET="${F_NAME}")
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
