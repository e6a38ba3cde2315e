include(GoogleTest)

# For tests that are not GoogleTest programs (fuzz smokes). GoogleTest programs link
# tests/common/TestEnvironment.cpp, which sets the same values at start (a list of variables does
# not survive gtest_discover_tests' properties).
set(KMX_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "KMX_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    "KMX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "KMX_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# kmx_add_test(NAME SOURCES... LIBS ...): one GoogleTest executable per subsystem.
function(kmx_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/common/TestEnvironment.cpp")
    target_link_libraries(${name} PRIVATE kmx_options GTest::gtest GTest::gmock ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE KMX_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        KMX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(NOT ARG_LIBS MATCHES "kmx_test_main")
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()

# kmx_add_fuzzer(NAME SOURCE LIBS ...): a libFuzzer target when KMX_FUZZ is on (the test suite runs
# a short smoke of it), otherwise the same entry point behind a standalone main that replays the
# seed corpus fuzz/corpus/NAME.
function(kmx_add_fuzzer name source)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    set(corpus "${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}")
    if(KMX_FUZZ)
        add_executable(${name} ${source})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${name} ${source} "${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp")
    endif()
    target_link_libraries(${name} PRIVATE kmx_options ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    if(NOT KMX_TESTS)
        return()
    endif()
    if(KMX_FUZZ)
        set(work "${CMAKE_BINARY_DIR}/fuzz/${name}.corpus")
        file(MAKE_DIRECTORY "${work}")
        add_test(NAME fuzz.${name}
            COMMAND ${name} -max_total_time=${KMX_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                    -print_final_stats=1 "${work}" "${corpus}")
    else()
        add_test(NAME fuzz.${name} COMMAND ${name} "${corpus}")
    endif()
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "${KMX_TEST_ENV}" TIMEOUT 300)
endfunction()
