#!/usr/bin/env bash
# A private sound server for the end-to-end tests: a session bus, PipeWire,
# WirePlumber and the PulseAudio front end, with a mono float null sink at
# 44100 Hz whose monitor gives back what a client plays, bit for bit.
#
#   soundserver.sh start DIR   start one (stopping any earlier one in DIR)
#   soundserver.sh stop DIR    stop the processes that `start DIR` started
#   soundserver.sh kill DIR    kill only the server (pipewire-pulse, pipewire)
#   soundserver.sh freeze DIR  stop the server's processes (SIGSTOP), as a wedged server
#   soundserver.sh thaw DIR    let them run on (SIGCONT)
#
# Everything lives in DIR: the runtime directory, logs, and DIR/env, which
# holds one KEY=VALUE per line: what a client needs, and the pids. Works as
# root in a container with no session bus and no display; prints nothing
# unless something fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/daemons.sh"

readonly sink_name=tavvik_test
readonly sample_rate=44100
readonly quantum=1024
readonly start_timeout_tenths=100 # 10 s
readonly stop_timeout_tenths=50   # 5 s
readonly service=soundserver

# Pid variables in DIR/env, and the process name each must still carry, so a
# reused pid never gets a signal.
readonly pid_keys=(SOUNDSERVER_PULSE_PID SOUNDSERVER_WIREPLUMBER_PID SOUNDSERVER_PIPEWIRE_PID SOUNDSERVER_DBUS_PID)
declare -A pid_names=(
    [SOUNDSERVER_PULSE_PID]=pipewire-pulse
    [SOUNDSERVER_WIREPLUMBER_PID]=wireplumber
    [SOUNDSERVER_PIPEWIRE_PID]=pipewire
    [SOUNDSERVER_DBUS_PID]=dbus-daemon
)

usage()
{
    echo "usage: $0 start|stop|kill|freeze|thaw DIR" >&2
    exit 2
}

default_sink_is_ours()
{
    [[ $(pactl get-default-sink 2>/dev/null) == "$sink_name" ]]
}

cmd_stop()
{
    local dir=$1
    signal_and_wait TERM "${pid_keys[@]}"
    rm -f "$dir/env"
}

cmd_kill()
{
    local dir=$1
    [[ -f $dir/env ]] || fail "no server in $dir"
    # An abrupt death, as when the server crashes.
    signal_and_wait KILL SOUNDSERVER_PULSE_PID SOUNDSERVER_PIPEWIRE_PID
}

# A wedged server sends no error: its clients see it only fall silent.
cmd_freeze()
{
    local dir=$1 signal=$2 key pid
    [[ -f $dir/env ]] || fail "no server in $dir"
    for key in SOUNDSERVER_PULSE_PID SOUNDSERVER_PIPEWIRE_PID; do
        pid=$(env_value "$dir/env" "$key")
        is_ours "$pid" "${pid_names[$key]}" || fail "no ${pid_names[$key]} running in $dir"
        kill "-$signal" "$pid"
    done
}

cmd_start()
{
    local dir=$1
    if [[ -f $dir/env ]]; then
        cmd_stop "$dir"
    fi

    local runtime=$runtime_dir
    rm -rf "$runtime" "$dir/state" "$dir/config"
    mkdir -p "$runtime" "$dir/state" "$dir/config"
    chmod 0700 "$runtime"
    rm -f "$dir"/{dbus,pipewire,wireplumber,pipewire-pulse}.log

    # Private state and configuration directories keep the user's own
    # settings out, and keep this server's default sink out of the user's home.
    export XDG_RUNTIME_DIR=$runtime
    export XDG_STATE_HOME=$dir/state
    export XDG_CONFIG_HOME=$dir/config
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus
    export PULSE_SERVER=unix:$runtime/pulse/native
    unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY

    local dbus_pid pipewire_pid wireplumber_pid pulse_pid
    # A start that fails half-way leaves nothing running.
    trap 'cmd_stop "$dir"' EXIT
    dbus_pid=$(spawn dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS")
    # Written at once, so that a failure below can still be cleaned up by stop.
    write_env "$dir" "$dbus_pid" "" "" ""
    wait_until "the session bus" test -S "$runtime/bus"

    pipewire_pid=$(spawn pipewire pipewire)
    write_env "$dir" "$dbus_pid" "$pipewire_pid" "" ""
    wait_until "pipewire" test -S "$runtime/pipewire-0"

    wireplumber_pid=$(spawn wireplumber wireplumber)
    pulse_pid=$(spawn pipewire-pulse pipewire-pulse)
    write_env "$dir" "$dbus_pid" "$pipewire_pid" "$wireplumber_pid" "$pulse_pid"
    wait_until "the pulse socket" pactl info

    pactl load-module module-null-sink "sink_name=$sink_name" "rate=$sample_rate" channels=1 \
        format=float32le >/dev/null
    # WirePlumber owns the default-sink setting and may still be starting.
    wait_until "the default sink" set_default_sink
    pw-metadata -n settings 0 clock.force-rate "$sample_rate" >/dev/null
    # A recorder asking for 5 ms would shrink the graph's cycle to 128 frames
    # (2.9 ms); on a busy or virtual machine cycles that short get missed and
    # the server plays silence in the middle of a stream. 1024 frames leave
    # room and change no sample.
    pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
    trap - EXIT
}

set_default_sink()
{
    pactl set-default-sink "$sink_name" && default_sink_is_ours
}

write_env()
{
    local dir=$1
    {
        echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
        echo "PULSE_SERVER=$PULSE_SERVER"
        echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
        echo "SOUNDSERVER_DBUS_PID=$2"
        echo "SOUNDSERVER_PIPEWIRE_PID=$3"
        echo "SOUNDSERVER_WIREPLUMBER_PID=$4"
        echo "SOUNDSERVER_PULSE_PID=$5"
    } >"$dir/env.new"
    mv "$dir/env.new" "$dir/env"
}

[[ $# -eq 2 ]] || usage
command=$1
dir=$2
[[ -n $dir && $dir != *$'\n'* ]] || fail "bad directory name"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
runtime_dir=$dir/runtime
# Only this server's daemons run with its runtime directory.
daemon_marker="XDG_RUNTIME_DIR=$runtime_dir"

case $command in
start) cmd_start "$dir" ;;
stop) cmd_stop "$dir" ;;
kill) cmd_kill "$dir" ;;
freeze) cmd_freeze "$dir" STOP ;;
thaw) cmd_freeze "$dir" CONT ;;
*) usage ;;
esac
