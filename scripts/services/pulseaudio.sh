#!/usr/bin/env bash
# A real PulseAudio 16 daemon for the end-to-end tests, beside (not instead
# of) PipeWire: Debian's pulseaudio package conflicts with pipewire-pulse, so
# it is downloaded and unpacked into the build tree, never installed. The
# daemon has a mono float null sink at 44100 Hz as its default sink, like
# soundserver.sh's, and a socket of its own.
#
#   pulseaudio.sh fetch ROOT   download and unpack the daemon into ROOT (once)
#   pulseaudio.sh start DIR    start one (stopping any earlier one in DIR);
#                              the daemon is unpacked into DIR/root if needed
#   pulseaudio.sh stop DIR     stop the daemon that `start DIR` started
#   pulseaudio.sh kill DIR     kill it abruptly, as a crash would
#   pulseaudio.sh freeze DIR   stop it (SIGSTOP), as a wedged server
#   pulseaudio.sh thaw DIR     let it run on (SIGCONT)
#
# DIR/env holds one KEY=VALUE per line: what a client needs, and the pid.
# Prints nothing unless something fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemons.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testsink.sh"

readonly service=pulseaudio
readonly commands=(fetch start stop kill freeze thaw)
readonly usage_line="fetch ROOT | start|stop|kill|freeze|thaw DIR"
# The daemon and the libraries it needs that a machine with pipewire-pulse
# lacks.
readonly packages=(pulseaudio libtdb1 liborc-0.4-0 libsoxr0 libspeexdsp1 libwrap0)

readonly pid_keys=(PULSEAUDIO_PID)
declare -A pid_names=([PULSEAUDIO_PID]=pulseaudio)
readonly kill_keys=("${pid_keys[@]}")

fetch_daemon()
{
    local root=$1
    if [[ -x $root/usr/bin/pulseaudio ]]; then
        return 0
    fi
    local debs
    debs=$(mktemp -d)
    # apt-get download writes into the working directory.
    if ! (cd "$debs" && apt-get download "${packages[@]}") >"$debs/download.log" 2>&1; then
        cat "$debs/download.log" >&2
        rm -rf "$debs"
        fail "could not download ${packages[*]}"
    fi
    mkdir -p "$root.new"
    local deb
    for deb in "$debs"/*.deb; do
        dpkg-deb -x "$deb" "$root.new"
    done
    rm -rf "$debs" "$root"
    mv "$root.new" "$root"
}

cmd_fetch()
{
    fetch_daemon "$dir"
}

modules_dir()
{
    local root=$1 found
    found=$(find "$root/usr/lib" -maxdepth 1 -type d -name 'pulse-*' | head -n 1)
    [[ -n $found ]] || fail "no module folder under $root/usr/lib"
    echo "$found/modules"
}

start_daemons()
{
    local root=$dir/root
    fetch_daemon "$root"
    local modules
    modules=$(modules_dir "$root")

    local runtime=$runtime_dir
    fresh_dirs "$runtime" "$dir/state" "$dir/config"

    local socket=$runtime/native
    # Without norewinds=1 the sink rewinds into a new stream: its first click
    # is cut and a gap comes out short.
    cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink ${sink_arguments[*]} norewinds=1
set-default-sink $sink_name
PA

    export XDG_RUNTIME_DIR=$runtime
    export XDG_STATE_HOME=$dir/state
    export XDG_CONFIG_HOME=$dir/config
    export PULSE_RUNTIME_PATH=$runtime/pulse
    export PULSE_STATE_PATH=$dir/state/pulse
    export PULSE_SERVER=unix:$socket
    unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    client_env=(
        "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
        "PULSE_SERVER=$PULSE_SERVER"
        # No session bus: clients that look for one find nothing there.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/no-bus"
    )

    local arch_lib=$root/usr/lib/x86_64-linux-gnu
    spawn PULSEAUDIO_PID env LD_LIBRARY_PATH="$arch_lib/pulseaudio:$arch_lib:$modules" \
        "$root/usr/bin/pulseaudio" -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --use-pid-file=no -p "$modules" -F "$dir/default.pa"
    wait_until "the PulseAudio daemon" default_sink_is_ours
}

read_arguments "$@"
runtime_dir=$dir/runtime
daemon_marker="XDG_RUNTIME_DIR=$runtime_dir"
run_command
