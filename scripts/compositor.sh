#!/usr/bin/env bash
# A private Wayland compositor for the end-to-end tests: sway on its headless
# backend, with one output of a fixed size, no bar and no XWayland, so that a
# client can only be a native Wayland one.
#
#   compositor.sh start DIR   start one (stopping any earlier one in DIR)
#   compositor.sh stop DIR    stop the process that `start DIR` started
#
# sway refuses to run as root: when started by root it runs as nobody
# (uid 65534), in a runtime directory owned by that uid. Clients then connect
# by the socket's absolute path. DIR/env holds one KEY=VALUE per line:
# WAYLAND_DISPLAY (absolute), SWAYSOCK (for swaymsg), XDG_RUNTIME_DIR (a
# private one for clients), and the pid. Prints nothing unless something fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/daemons.sh"

readonly output_size=1280x1024
readonly unprivileged_uid=65534
readonly start_timeout_tenths=100 # 10 s
readonly stop_timeout_tenths=50   # 5 s
readonly service=compositor

readonly pid_keys=(COMPOSITOR_SWAY_PID)
declare -A pid_names=([COMPOSITOR_SWAY_PID]=sway)

usage()
{
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}

write_env()
{
    {
        echo "WAYLAND_DISPLAY=$1"
        echo "SWAYSOCK=$2"
        echo "XDG_RUNTIME_DIR=$client_runtime_dir"
        echo "COMPOSITOR_SWAY_PID=$3"
    } >"$dir/env.new"
    mv "$dir/env.new" "$dir/env"
}

wayland_socket()
{
    local socket
    for socket in "$sway_runtime_dir"/wayland-*; do
        if [[ -S $socket ]]; then
            printf '%s' "$socket"
            return 0
        fi
    done
    return 1
}

ipc_socket()
{
    local socket
    for socket in "$sway_runtime_dir"/sway-ipc.*.sock; do
        if [[ -S $socket ]]; then
            printf '%s' "$socket"
            return 0
        fi
    done
    return 1
}

compositor_answers()
{
    local socket
    socket=$(ipc_socket) && wayland_socket >/dev/null && swaymsg -s "$socket" -t get_outputs >/dev/null
}

cmd_stop()
{
    signal_and_wait TERM "${pid_keys[@]}"
    rm -f "$dir/env"
    rm -rf "$sway_runtime_dir"
}

cmd_start()
{
    if [[ -f $dir/env ]]; then
        cmd_stop
    fi
    rm -rf "$sway_runtime_dir" "$client_runtime_dir"
    mkdir -p "$sway_runtime_dir" "$client_runtime_dir"
    chmod 0700 "$sway_runtime_dir" "$client_runtime_dir"
    rm -f "$dir/sway.log"

    local as_user=()
    if [[ $(id -u) -eq 0 ]]; then
        chown "$unprivileged_uid:$unprivileged_uid" "$sway_runtime_dir"
        as_user=(setpriv --reuid="$unprivileged_uid" --regid="$unprivileged_uid" --clear-groups)
    fi
    # One output of a known size; new windows take the keyboard focus.
    {
        echo "output HEADLESS-1 resolution $output_size position 0 0"
        echo "xwayland disable"
        echo "focus_on_window_activation focus"
        echo "default_border normal"
    } >"$dir/sway.config"
    chmod 0644 "$dir/sway.config"

    # Marks our process for is_ours; keeps the user's settings out.
    export TAVVIK_COMPOSITOR_DIR=$dir
    export XDG_RUNTIME_DIR=$sway_runtime_dir
    export XDG_CONFIG_HOME=$dir/config
    export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
    unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER

    trap cmd_stop EXIT
    local sway_pid
    sway_pid=$(spawn sway "${as_user[@]}" sway --config "$dir/sway.config")
    write_env "" "" "$sway_pid"
    wait_until "sway" compositor_answers
    write_env "$(wayland_socket)" "$(ipc_socket)" "$sway_pid"
    trap - EXIT
}

[[ $# -eq 2 ]] || usage
command=$1
dir=$2
[[ -n $dir && $dir != *$'\n'* ]] || fail "bad directory name"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
# sway's own runtime directory must be reachable by its uid whatever DIR's
# parents allow: it lives in /tmp under a name made from DIR.
sway_runtime_dir=/tmp/tavvik-compositor-$(printf '%s' "$dir" | sha1sum | cut -c1-12)
client_runtime_dir=$dir/runtime
daemon_marker="TAVVIK_COMPOSITOR_DIR=$dir"

case $command in
start) cmd_start ;;
stop) cmd_stop ;;
*) usage ;;
esac
