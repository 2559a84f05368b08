#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite: the release build, then
# the engine, tools and their tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the engine, facade and control layer with their tests under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup.sh

jobs="${ULMAR_JOBS:-$(nproc)}"

echo "== release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${ULMAR_SKIP_SANITIZE:-0}" != "1" ]; then
    echo "== sanitizer build (ASan + UBSan)"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMAR_SANITIZE=ON \
        -DULMAR_BUILD_PLUGIN=OFF -DULMAR_BUILD_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

if [ "${ULMAR_SKIP_SANITIZE:-0}" != "1" ]; then
    echo "== thread sanitizer build (engine, facade, controls)"
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMAR_SANITIZE=thread \
        -DULMAR_BUILD_PLUGIN=OFF -DULMAR_BUILD_TOOLS=OFF -DULMAR_BUILD_BENCH=OFF
    cmake --build build-tsan -j "$jobs" --target test_controls test_facade test_engine_spine \
        test_store_dispatcher test_records test_reset_audio
    # Only the executables built above: the others show up as NOT_BUILT placeholders.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build-tsan --output-on-failure -j "$jobs" -E "NOT_BUILT|consumer_add_subdirectory"
fi
