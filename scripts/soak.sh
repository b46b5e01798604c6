#!/usr/bin/env bash
# The long run of the whole engine over lossy links: every loss case of the end-to-end loss
# tests with many seeds (default 20) in an optimised build.
# Usage: bash scripts/soak.sh [seeds] [records]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seeds="${1:-20}"
records="${2:-1000}"
bash "$root/scripts/setup.sh"
build="$root/build/soak"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON \
      -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target loss_e2e_tests
for ((seed = 0; seed < seeds; seed++)); do
    echo "seed offset $seed"
    QV_LOSS_SEED=$seed QV_LOSS_RECORDS=$records QT_QPA_PLATFORM=offscreen \
        "$build/tests/e2e/loss_e2e_tests" --gtest_brief=1
done
