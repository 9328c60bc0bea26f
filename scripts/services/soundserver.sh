#!/usr/bin/env bash
# A private sound server for the end-to-end tests: a session bus, PipeWire,
# WirePlumber and the PulseAudio front end, with a mono float null sink at
# 44100 Hz whose monitor gives back what a client plays, bit for bit.
#
#   soundserver.sh start DIR   start one (stopping any earlier one in DIR)
#   soundserver.sh stop DIR    stop the processes that `start DIR` started
#   soundserver.sh kill DIR    kill only the server (pipewire-pulse, pipewire)
#   soundserver.sh freeze DIR  stop the server (SIGSTOP), as a wedged one
#   soundserver.sh thaw DIR    let it run on (SIGCONT)
#   soundserver.sh start-unmanaged DIR
#                              start one without a session manager: nothing
#                              links a stream to the sink
#   soundserver.sh manage DIR  start the session manager in one started so
#                              (it links what waits, and sets the default sink)
#   soundserver.sh start-outputs DIR
#                              start one with a second null sink, `tavvik_other`
#                              (mono float at 44100 Hz too), and no placeholder
#                              sink: with none left, PipeWire's dummy driver
#                              runs the graph, as on a desktop whose only
#                              output went; `start` in DIR starts it so again
#   soundserver.sh restart-manager DIR
#                              stop the session manager and start a new one
#
# Everything lives in DIR: the runtime directory, logs, and DIR/env, which
# holds one KEY=VALUE per line: what a client needs, and the pids. Works as
# root in a container with no session bus and no display; prints nothing
# unless something fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemons.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testsink.sh"

readonly quantum=1024
readonly service=soundserver
readonly commands=(start stop kill freeze thaw start-unmanaged manage start-outputs restart-manager)

# Pid variables in DIR/env, and the process name each must still carry, so a
# reused pid never gets a signal.
readonly pid_keys=(SOUNDSERVER_PULSE_PID SOUNDSERVER_WIREPLUMBER_PID SOUNDSERVER_PIPEWIRE_PID SOUNDSERVER_DBUS_PID)
declare -A pid_names=(
    [SOUNDSERVER_PULSE_PID]=pipewire-pulse
    [SOUNDSERVER_WIREPLUMBER_PID]=wireplumber
    [SOUNDSERVER_PIPEWIRE_PID]=pipewire
    [SOUNDSERVER_DBUS_PID]=dbus-daemon
)
readonly kill_keys=(SOUNDSERVER_PULSE_PID SOUNDSERVER_PIPEWIRE_PID)

# The environment the daemons run in. Private state and configuration
# directories keep the user's own settings out, and keep this server's
# default sink out of the user's home.
export_server_env()
{
    export XDG_RUNTIME_DIR=$runtime_dir
    export XDG_STATE_HOME=$dir/state
    export XDG_CONFIG_HOME=$dir/config
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime_dir/bus
    export PULSE_SERVER=unix:$runtime_dir/pulse/native
    unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY
}

# Whether start_daemons starts WirePlumber too (start-unmanaged clears it),
# and whether it makes the second sink and leaves the placeholder out
# (start-outputs sets it; a later start in DIR keeps it).
managed=1
outputs=0
readonly other_sink_name=tavvik_other

start_daemons()
{
    local runtime=$runtime_dir
    fresh_dirs "$runtime" "$dir/state" "$dir/config"
    export_server_env
    client_env=(
        "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
        "PULSE_SERVER=$PULSE_SERVER"
        "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
    )
    if ((outputs)); then
        client_env+=("START_COMMAND=start-outputs")
        # pipewire-pulse's own configuration less its module-always-sink.
        mkdir -p "$dir/config/pipewire"
        grep -v 'module-always-sink' /usr/share/pipewire/pipewire-pulse.conf >"$dir/config/pipewire/pipewire-pulse.conf"
        # WirePlumber keeps no output per application: a stream moved away
        # and back would otherwise be sent to the one it was moved to first
        # (and every later run with it).
        mkdir -p "$dir/config/wireplumber/main.lua.d"
        echo 'stream_defaults.properties["restore-target"] = false' \
            >"$dir/config/wireplumber/main.lua.d/41-tavvik-test.lua"
    fi

    spawn SOUNDSERVER_DBUS_PID dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
    wait_until "the session bus" test -S "$runtime/bus"

    spawn SOUNDSERVER_PIPEWIRE_PID pipewire
    wait_until "pipewire" test -S "$runtime/pipewire-0"

    if ((managed)); then
        spawn SOUNDSERVER_WIREPLUMBER_PID wireplumber
    fi
    spawn SOUNDSERVER_PULSE_PID pipewire-pulse
    wait_until "the pulse socket" pactl info

    pactl load-module module-null-sink "${sink_arguments[@]}" >/dev/null
    if ((outputs)); then
        pactl load-module module-null-sink "sink_name=$other_sink_name" "${sink_arguments[@]:1}" >/dev/null
    fi
    if ((managed)); then
        # WirePlumber owns the default-sink setting and may still be starting.
        wait_until "the default sink" set_default_sink
    fi
    pw-metadata -n settings 0 clock.force-rate "$sample_rate" >/dev/null
    # A recorder asking for 5 ms would shrink the graph's cycle to 128 frames
    # (2.9 ms); on a busy or virtual machine cycles that short get missed and
    # the server plays silence in the middle of a stream. 1024 frames leave
    # room and change no sample.
    pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
}

cmd_start-unmanaged()
{
    managed=0
    cmd_start
}

cmd_start-outputs()
{
    outputs=1
    cmd_start
}

cmd_restart-manager()
{
    [[ -f $dir/env ]] || fail "no server in $dir"
    signal_and_wait TERM SOUNDSERVER_WIREPLUMBER_PID
    cmd_manage
}

cmd_manage()
{
    [[ -f $dir/env ]] || fail "no server in $dir"
    if is_ours "$(env_value "$dir/env" SOUNDSERVER_WIREPLUMBER_PID)" wireplumber; then
        return 0
    fi
    # DIR/env is written again with the new pid: keep what it holds.
    local line key
    while IFS= read -r line; do
        [[ $line == SOUNDSERVER_* ]] || client_env+=("$line")
    done <"$dir/env"
    for key in "${pid_keys[@]}"; do
        pids[$key]=$(env_value "$dir/env" "$key")
    done
    export_server_env
    spawn SOUNDSERVER_WIREPLUMBER_PID wireplumber
    wait_until "the default sink" set_default_sink
}

set_default_sink()
{
    pactl set-default-sink "$sink_name" && default_sink_is_ours
}

read_arguments "$@"
runtime_dir=$dir/runtime
if [[ $command == start && $(env_value "$dir/env" START_COMMAND) == start-outputs ]]; then
    outputs=1
fi
# Only this server's daemons run with its runtime directory.
daemon_marker="XDG_RUNTIME_DIR=$runtime_dir"
run_command
