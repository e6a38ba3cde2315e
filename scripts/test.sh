#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the test tree (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KMX_TEST_BUILD:-build-test}
jobs=${KMX_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKMX_SANITIZE=ON -DKMX_FUZZ=ON -DKMX_TESTS=ON
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
