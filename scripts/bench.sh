#!/usr/bin/env bash
# Measures the real program as its users meet it: a release build run on a
# private headless display against a private sound server, several runs per
# figure, and its CPU and memory once more on a private headless Wayland
# compositor, with Debian's gtick, a peer metronome, measured the same way
# in the same run beside it. See bench/README.md.
#
#   scripts/bench.sh [--quick] [--runs N]
#
# --quick: fewer runs and short windows, to try the suite (a few minutes).
# The full run takes about 50 minutes. Everything it makes lives under
# build/release/bench-run/; it stops its servers when it ends, however it ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
runs=""
quick=0

usage()
{
    echo "usage: $0 [--quick] [--runs N]" >&2
    exit 2
}

while (($#)); do
    case $1 in
    --quick) quick=1 ;;
    --runs)
        [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage
        runs=$2
        shift
        ;;
    -h | --help) usage ;;
    *) usage ;;
    esac
    shift
done
if [[ -z $runs ]]; then
    runs=$((quick ? 2 : 5))
fi

# The project's own packages and what only the benchmarks need.
"$root/scripts/setup.sh" --bench

cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
build=$root/build/release
if [[ ! -x $build/bench/tavvik_bench_probe ]]; then
    echo "bench: the probe was not built (are the X11 and XTest headers there?)" >&2
    exit 1
fi

bench_dir=$build/bench-run
mkdir -p "$bench_dir"
stop_servers()
{
    bash "$root/scripts/services/compositor.sh" stop "$bench_dir/compositor" || true
    bash "$root/scripts/services/display.sh" stop "$bench_dir/display" || true
    bash "$root/scripts/services/soundserver.sh" stop "$bench_dir/soundserver" || true
}
trap stop_servers EXIT
bash "$root/scripts/services/soundserver.sh" start "$bench_dir/soundserver"
bash "$root/scripts/services/display.sh" start "$bench_dir/display"
bash "$root/scripts/services/compositor.sh" start "$bench_dir/compositor"

# The clients' environment, read without running the files.
source "$root/scripts/lib/envfile.sh"
export PULSE_SERVER XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS DISPLAY
PULSE_SERVER=$(env_value "$bench_dir/soundserver/env" PULSE_SERVER)
XDG_RUNTIME_DIR=$(env_value "$bench_dir/soundserver/env" XDG_RUNTIME_DIR)
DBUS_SESSION_BUS_ADDRESS=$(env_value "$bench_dir/soundserver/env" DBUS_SESSION_BUS_ADDRESS)
DISPLAY=$(env_value "$bench_dir/display/env" DISPLAY)
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

BENCH_DIR=$bench_dir BUILD_DIR=$build SOUNDSERVER_ENV=$bench_dir/soundserver/env \
    COMPOSITOR_ENV=$bench_dir/compositor/env \
    bash "$root/bench/suite/figures.sh" "$runs" "$quick"
