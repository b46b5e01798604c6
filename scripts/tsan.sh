#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and ThreadSanitizer the test
# programs where threads meet (target qv_threaded_tests: the end-to-end tests and the
# foundation's threads; QV_TSAN_TARGET=all builds every one) and runs them as scripts/test.sh
# does (each binary whole; with arguments, ctest with them). A data race, a lock-order
# inversion or a use of a destroyed object fails its test.
# Usage: bash scripts/tsan.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="${QV_TSAN_BUILD_DIR:-$root/build/tsan}"

# gcc's ThreadSanitizer refuses to start ("unexpected memory mapping") on kernels that place
# mappings more randomly than it expects (a high vm.mmap_rnd_bits). Then everything that runs a
# test binary (the build lists each binary's tests) runs without address randomisation, for
# these processes alone.
run=()
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main(void) { return 0; }' >"$probe/probe.c"
"${CC:-cc}" -fsanitize=thread "$probe/probe.c" -o "$probe/probe"
if ! "$probe/probe" >/dev/null 2>&1; then
  run=(setarch "$(uname -m)" -R)
  if ! "${run[@]}" "$probe/probe" >/dev/null 2>&1; then
    echo "tsan: ThreadSanitizer cannot start here, even without address randomisation" >&2
    exit 1
  fi
  echo "tsan: running the tests without address randomisation"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQV_WERROR=ON -DQV_SANITIZE=OFF -DQV_SANITIZE_THREAD=ON -DQV_BUILD_TESTS=ON \
      -DQV_BUILD_BENCH=OFF -DQV_UNITY_TESTS=ON -DQV_UNITY_UI=ON -DQV_UNITY_LIBS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
"${run[@]}" cmake --build "$build" --parallel "$(nproc)" --target "${QV_TSAN_TARGET:-qv_threaded_tests}"
if [ $# -gt 0 ]; then
  "${run[@]}" ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
else
  # The folders of qv_threaded_tests (tests/CMakeLists.txt): a binary left from an earlier
  # whole build is not run.
  folders="e2e basecode platform"
  [ "${QV_TSAN_TARGET:-qv_threaded_tests}" = qv_threaded_tests ] || folders=""
  QV_TEST_FOLDERS="$folders" QV_ONLY_BUILT=1 QV_TEST_LAUNCHER="${run[*]}" \
      bash "$root/scripts/whole_binaries.sh" "$build" "${QV_TEST_SEED:-4242}"
fi
