#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, and runs each for the given
# number of seconds (default 60), each in a private temporary folder. A target starts from its
# checked-in corpus and what earlier runs added in build/fuzz/corpus/<target> (new inputs go
# there, never into the tree). A crash, a leak or a sanitizer report fails the run; its
# reproducer is left in build/fuzz/findings/<target>.
# Usage: bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
shift || true
bash "$root/scripts/setup.sh"
build="${QV_FUZZ_BUILD_DIR:-$root/build/fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF \
      -DQV_UNITY_TESTS=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets write their ini files through to disk on every input: a folder in memory keeps
# that from setting their pace.
scratch="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
failed=()
for target in "${targets[@]}"; do
  work=$(mktemp -d -p "$scratch")
  grown="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$grown" "$findings"
  echo "fuzz: $target for ${seconds} s"
  if ! (cd "$work" && TMPDIR="$work" "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
          -print_final_stats=1 -artifact_prefix="$findings/" "$grown" "$root/tests/fuzz/corpus/$target" \
          >"$findings/log" 2>&1); then
    failed+=("$target")
    tail -40 "$findings/log"
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$findings/log" | tail -2 || true
  rm -rf "$work"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]} (reproducers in $build/findings)" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean"
