#!/usr/bin/env bash
# The optimised checks, for a release and after changes that optimisation may upset: the
# Release build without the sanitizers (g++ warns about other things at -O3) and its whole
# suite, each test binary whole and shuffled; then the libraries and fuzz targets built as
# RelWithDebInfo, whose -O2 warns about yet other things. Every build treats warnings as
# errors. The benchmarks are built here, in build/release/bench.
# Usage: bash scripts/optimised.sh [seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON \
      -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" --parallel "$(nproc)"
bash "$root/scripts/whole_binaries.sh" "$root/build/release" "${1:-4242}"
cmake -S "$root" -B "$root/build/relwithdebinfo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQV_WERROR=ON -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/relwithdebinfo" --parallel "$(nproc)" --target qv_fuzz_all
