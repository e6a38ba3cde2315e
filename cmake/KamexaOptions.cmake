# One interface target carries the language standard, warnings, sanitizers and Qt guard macros
# for every target of the project.
add_library(kmx_options INTERFACE)
target_compile_features(kmx_options INTERFACE cxx_std_20)
target_compile_options(kmx_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(kmx_options INTERFACE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)

if(KMX_SANITIZE)
    # Any sanitizer report fails the test that produced it.
    set(KMX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(kmx_options INTERFACE ${KMX_SANITIZER_FLAGS} -O1)
    target_link_options(kmx_options INTERFACE ${KMX_SANITIZER_FLAGS})
endif()

if(KMX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KMX_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage instrumentation everywhere; only fuzz executables link the fuzzer's main.
    target_compile_options(kmx_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
