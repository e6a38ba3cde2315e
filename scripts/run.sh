#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Kamexa (Release) and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${KMX_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKMX_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
exec bash scripts/main-job.sh "$build/bin"
