#!/usr/bin/env bash
# Checks the formatting, builds Tavvik and runs every test: the release build
# runs the whole suite, end-to-end tests against a private sound server
# included; the sanitizer builds then run the unit and widget tests (address +
# undefined) and the tests that cross threads (thread).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

run_preset() {
    local preset=$1
    shift
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -- -j"$jobs"
    echo "== $preset tests"
    ctest --preset "$preset" -j"$jobs" "$@"
}

# Every C++ source as .clang-format lays it out; the offending lines are shown.
echo "== format"
mapfile -t sources < <(find app bench core panel platform tests \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format --dry-run --Werror "${sources[@]}"

run_preset release
run_preset asan -LE e2e
run_preset tsan -L threads
