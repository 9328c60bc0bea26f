#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tavvik
# needs. Safe to run again: quiet and quick when everything is there.
#
#   scripts/setup.sh [--bench]
#
# --bench: also what only the benchmarks need (scripts/bench.sh).
set -euo pipefail

bench=0
case ${1:-} in
"") ;;
--bench) bench=1 ;;
*)
    echo "usage: $0 [--bench]" >&2
    exit 2
    ;;
esac

packages=(
    # build
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev libpulse-dev libpipewire-0.3-dev libboost-dev libfontconfig-dev
    # build: the header of Qt's platform native interface, which tells a
    # Wayland start without a compositor (Qt 6.4 has no public way)
    qt6-base-private-dev
    # build: AT-SPI's constants, for the roles the panel and the menus teach
    # Qt's accessibility bridge (a header only)
    libatspi2.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # run: a sound server for desktops that lack one, fonts for the labels, and
    # Qt's Wayland platform, so that Wayland sessions get a native window
    fonts-dejavu-core qt6-wayland
    # test: a headless display and window manager, a headless Wayland
    # compositor with its key, screenshot and IPC tools, a private sound
    # server, input from outside the process, screenshots, desktop-file
    # checks, load, and a tracer for what the program touches
    xvfb xauth openbox dbus pipewire pipewire-pulse wireplumber pulseaudio-utils
    sway wtype grim
    # test: a launcher's xdg-activation token, asked of the compositor by a
    # small Wayland client of the tests' own (its protocol and scanner)
    libwayland-dev wayland-protocols
    xdotool x11-utils imagemagick desktop-file-utils appstream stress-ng strace
    # test: the accessibility bus and a client that reads it as a screen
    # reader does; building the Debian package (cpack finds the binaries with
    # file, their dependencies with dpkg-shlibdeps) and checking it; the
    # package's font comes from fonts-dseg, which its unpacked program uses
    # and the panel tests' second font configuration shows beside ours
    at-spi2-core python3-pyatspi file dpkg-dev lintian fonts-dseg
    # test: gdbus, which waits for a name on a session bus the test restarts
    libglib2.0-bin
)
if ((bench)); then
    # The X11 and XTest headers for the probe; gtick, a peer metronome the
    # benchmark runs beside Tavvik and measures from outside.
    packages+=(libx11-dev libxtst-dev gtick)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Installing: ${missing[*]}"
# Another package manager may hold the lock for a while (e.g. unattended upgrades).
apt=(apt-get -q -o DPkg::Lock::Timeout=300)
if ! { "${sudo[@]}" "${apt[@]}" update &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: installing packages failed" >&2
    exit 1
fi
