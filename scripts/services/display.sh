#!/usr/bin/env bash
# A private X display for the end-to-end tests: Xvfb on a free display number,
# local connections only, with openbox as its window manager, so that the
# program gets a title bar, a close button and focus as on a desktop.
#
#   display.sh start DIR   start one (stopping any earlier one in DIR)
#   display.sh stop DIR    stop the processes that `start DIR` started
#
# Everything lives in DIR: a private runtime directory, logs, and DIR/env,
# which holds one KEY=VALUE per line: DISPLAY, XDG_RUNTIME_DIR for clients
# that need one, and the pids. Prints nothing unless something fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/daemons.sh"

readonly screen_geometry=1280x1024x24
readonly service=display
readonly commands=(start stop)

readonly pid_keys=(DISPLAY_OPENBOX_PID DISPLAY_XVFB_PID)
declare -A pid_names=(
    [DISPLAY_OPENBOX_PID]=openbox
    [DISPLAY_XVFB_PID]=Xvfb
)

display_number_written()
{
    [[ $(cat "$dir/display-number" 2>/dev/null) =~ ^[0-9]+$ ]]
}

window_manager_running()
{
    # openbox sets this on the root window once it manages the screen.
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

start_daemons()
{
    fresh_dirs "$runtime_dir" "$dir/config"
    rm -f "$dir/display-number"

    # Marks our processes for is_ours; keeps the user's settings and
    # sessions out.
    export TAVVIK_DISPLAY_DIR=$dir
    export XDG_RUNTIME_DIR=$runtime_dir
    export XDG_CONFIG_HOME=$dir/config
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY
    client_env=("DISPLAY=" "XDG_RUNTIME_DIR=$runtime_dir")

    # Xvfb picks a free display number itself and writes it to the fd.
    spawn DISPLAY_XVFB_PID Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen_geometry" \
        3>"$dir/display-number"
    wait_until "Xvfb" display_number_written
    DISPLAY=:$(cat "$dir/display-number")
    export DISPLAY
    client_env[0]="DISPLAY=$DISPLAY"
    write_env

    spawn DISPLAY_OPENBOX_PID openbox --sm-disable
    wait_until "openbox" window_manager_running
}

read_arguments "$@"
runtime_dir=$dir/runtime
daemon_marker="TAVVIK_DISPLAY_DIR=$dir"
run_command
