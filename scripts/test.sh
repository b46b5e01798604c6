#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and the sanitizers, runs every test:
# each test binary once whole with its tests shuffled in a fixed order (QV_TEST_SEED, default
# 4242), then the fuzz targets' corpus replays. With arguments, ctest runs instead with them
# (each test in a process of its own), e.g. bash scripts/test.sh -R Printer.
# Usage: bash scripts/test.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="${QV_BUILD_DIR:-$root/build/ci}"
# The tests compile as unity sources (see tests/CMakeLists.txt); line tables are all the debug
# information a sanitizer's report needs. The benchmarks are built by the optimised build
# (scripts/optimised.sh), where they mean something.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF \
      -DQV_UNITY_TESTS=ON -DQV_UNITY_UI=ON -DQV_UNITY_LIBS=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ $# -gt 0 ]; then
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
else
  bash "$root/scripts/whole_binaries.sh" "$build" "${QV_TEST_SEED:-4242}"
fi
