// Linked into every test program: the environment the tests expect, whether they run under ctest
// or by hand, and the sanitizer settings of the suite.
#include <cstdlib>

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks inside system libraries that the tests do not own.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\n";
}

namespace {

struct TestEnvironment
{
    TestEnvironment()
    {
        // An explicit setting of the caller wins.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("KMX_BIN_DIR", KMX_TEST_BIN_DIR, 0);
        setenv("KMX_SOURCE_DIR", KMX_TEST_SOURCE_DIR, 0);
        setenv("KMX_TEST_DATA", KMX_TEST_SOURCE_DIR "/tests/data", 0);
    }
};

const TestEnvironment environment;

} // namespace
