#!/usr/bin/env bash
# Checks the formatting, builds Tavvik as a plain CMake build without the
# tests and installs it, then builds and runs every test: the release build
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
mapfile -t sources < <(find app bench core panel platform testing tests \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format --dry-run --Werror "${sources[@]}"

# The build a user or packager types, without the tests and benchmarks: it
# must neither need GoogleTest nor Google Benchmark, and it must install.
# Warnings are errors here as in the presets, at the -O3 of a Release build.
echo "== plain build"
plain=build/plain
cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVVIK_BUILD_TESTS=OFF \
    -DTAVVIK_BUILD_BENCHMARKS=OFF -DTAVVIK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$plain" -- -j"$jobs"
if grep -Eq '^(GTest|benchmark)_DIR:' "$plain/CMakeCache.txt"; then
    echo "plain build: looked for GoogleTest or Google Benchmark" >&2
    exit 1
fi
rm -rf "$plain/installed"
DESTDIR="$PWD/$plain/installed" cmake --install "$plain" --prefix /usr >/dev/null
test -x "$plain/installed/usr/bin/tavvik"

run_preset release
run_preset asan -LE e2e
run_preset tsan -L threads
