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
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemons.sh"

readonly output_size=1280x1024
readonly unprivileged_uid=65534
readonly service=compositor
readonly commands=(start stop)

readonly pid_keys=(COMPOSITOR_SWAY_PID)
declare -A pid_names=([COMPOSITOR_SWAY_PID]=sway)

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

start_daemons()
{
    fresh_dirs "$sway_runtime_dir" "$client_runtime_dir"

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

    client_env=("WAYLAND_DISPLAY=" "SWAYSOCK=" "XDG_RUNTIME_DIR=$client_runtime_dir")
    spawn COMPOSITOR_SWAY_PID "${as_user[@]}" sway --config "$dir/sway.config"
    wait_until "sway" compositor_answers
    client_env[0]="WAYLAND_DISPLAY=$(wayland_socket)"
    client_env[1]="SWAYSOCK=$(ipc_socket)"
    write_env
}

read_arguments "$@"
# sway's own runtime directory must be reachable by its uid whatever DIR's
# parents allow: it lives in /tmp under a name made from DIR.
sway_runtime_dir=/tmp/tavvik-compositor-$(printf '%s' "$dir" | sha1sum | cut -c1-12)
client_runtime_dir=$dir/runtime
daemon_marker="TAVVIK_COMPOSITOR_DIR=$dir"
stop_removes=("$sway_runtime_dir")
run_command
