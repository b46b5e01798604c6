#!/usr/bin/env bash
# Runs every test binary of a built folder once whole, its tests in one process in a shuffled
# order, so a test that leaves state behind for the next one fails here (ctest runs each test
# in its own process and never sees it), and then the folder's other tests (the fuzz targets'
# corpus replays) through ctest. A process per binary rather than per test also spares the
# start of a sanitized Qt program for each of a thousand tests. The seed is printed; give it
# back to repeat the order. QV_TEST_LAUNCHER, when set, is a command every binary runs under.
# QV_ONLY_BUILT=1 runs the test binaries a partial build made and nothing else; QV_TEST_FOLDERS
# (names of folders of tests/, blank-separated) keeps to the binaries of those folders.
# Usage: bash scripts/whole_binaries.sh BUILD_FOLDER [seed] [binary name...]
set -euo pipefail
given="${1:?usage: whole_binaries.sh BUILD_FOLDER [seed] [binary name...]}"
build=$(cd "$given" && pwd)
seed="${2:-$((RANDOM % 99999 + 1))}"
shift $(($# < 2 ? $# : 2))
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

tests_json=$(ctest --test-dir "$build" --show-only=json-v1)
# One line per binary: its path and the folder ctest runs its tests in.
list=$(echo "$tests_json" | python3 -c '
import json, sys
seen = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not any(arg.startswith("--gtest_filter=") for arg in command):
        continue
    folder = next((p["value"] for p in test.get("properties", [])
                   if p["name"] == "WORKING_DIRECTORY"), ".")
    seen.setdefault(command[0], folder)
for binary, folder in sorted(seen.items()):
    print(binary + "\t" + folder)
')
if [ -n "${QV_TEST_FOLDERS:-}" ]; then
  pattern="/tests/($(echo "$QV_TEST_FOLDERS" | tr ' ' '|'))/"
  list=$(echo "$list" | grep -E "$pattern" || true)
fi
if [ "${QV_ONLY_BUILT:-0}" = 1 ]; then
  list=$(echo "$list" | while IFS=$'\t' read -r binary folder; do
    if [ -x "$binary" ]; then printf '%s\t%s\n' "$binary" "$folder"; fi
  done)
fi
if [ $# -gt 0 ]; then
  wanted=$(printf '%s\n' "$@")
  list=$(awk -F'\t' 'NR == FNR { want[$0] = 1; next } { n = split($1, p, "/") } want[p[n]]' \
             <(echo "$wanted") <(echo "$list"))
fi
if [ -z "$list" ]; then
  echo "whole binaries: no test binaries in $build" >&2
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
echo "whole binaries: shuffle seed $seed (repeat: bash scripts/whole_binaries.sh $given $seed)"
run_one() {
  local binary=$1 folder=$2 name
  name=$(basename "$binary")
  if (cd "$folder" && timeout 900 ${QV_TEST_LAUNCHER:-} "$binary" --gtest_shuffle \
        --gtest_random_seed="$seed" --gtest_brief=1) >"$logs/$name.log" 2>&1; then
    echo "pass $name"
  else
    echo "FAIL $name"
    # A failing test's own lines first: a long log of the program under test can bury them.
    grep -E -A6 ': Failure$|^\[  FAILED  \]|ERROR: (Address|Thread|Leak)Sanitizer|runtime error:' \
        "$logs/$name.log" | head -80 || true
    echo "--- last lines of $name:"
    tail -60 "$logs/$name.log"
    touch "$logs/$name.failed"
  fi
}
export -f run_one
export seed logs
echo "$list" | tr '\t' '\n' | xargs -d '\n' -n 2 -P "$(nproc)" bash -c 'run_one "$0" "$1"'
failed=$(find "$logs" -name '*.failed' -printf '%f ' | sed 's/\.failed / /g')
if [ -n "$failed" ]; then
  echo "whole binaries: failed with seed $seed: $failed" >&2
  exit 1
fi
echo "whole binaries: all $(echo "$list" | wc -l) binaries pass whole and shuffled"

# The tests that are not in a test binary, when the whole folder runs.
if [ $# -eq 0 ] && [ "${QV_ONLY_BUILT:-0}" != 1 ]; then
  others=$(echo "$tests_json" | python3 -c '
import json, re, sys
names = [t["name"] for t in json.load(sys.stdin)["tests"]
         if not any(a.startswith("--gtest_filter=") for a in (t.get("command") or []))]
print("|".join(re.escape(n) for n in names))
')
  if [ -n "$others" ]; then
    ${QV_TEST_LAUNCHER:-} ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" \
        -R "^($others)\$"
  fi
fi
