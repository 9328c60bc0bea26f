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
source "$(dirname "${BASH_SOURCE[0]}")/lib/daemons.sh"

readonly screen_geometry=1280x1024x24
readonly start_timeout_tenths=100 # 10 s
readonly stop_timeout_tenths=50   # 5 s
readonly service=display

readonly pid_keys=(DISPLAY_OPENBOX_PID DISPLAY_XVFB_PID)
declare -A pid_names=(
    [DISPLAY_OPENBOX_PID]=openbox
    [DISPLAY_XVFB_PID]=Xvfb
)

usage()
{
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}

write_env()
{
    {
        echo "DISPLAY=$1"
        echo "XDG_RUNTIME_DIR=$runtime_dir"
        echo "DISPLAY_XVFB_PID=$2"
        echo "DISPLAY_OPENBOX_PID=$3"
    } >"$dir/env.new"
    mv "$dir/env.new" "$dir/env"
}

display_number_written()
{
    [[ $(cat "$dir/display-number" 2>/dev/null) =~ ^[0-9]+$ ]]
}

window_manager_running()
{
    # openbox sets this on the root window once it manages the screen.
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

cmd_stop()
{
    signal_and_wait TERM "${pid_keys[@]}"
    rm -f "$dir/env"
}

cmd_start()
{
    if [[ -f $dir/env ]]; then
        cmd_stop
    fi
    rm -rf "$runtime_dir" "$dir/config"
    mkdir -p "$runtime_dir" "$dir/config"
    chmod 0700 "$runtime_dir"
    rm -f "$dir"/{xvfb,openbox}.log "$dir/display-number"

    # Marks our processes for is_ours; keeps the user's settings and
    # sessions out.
    export TAVVIK_DISPLAY_DIR=$dir
    export XDG_RUNTIME_DIR=$runtime_dir
    export XDG_CONFIG_HOME=$dir/config
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY

    trap cmd_stop EXIT
    # Xvfb picks a free display number itself and writes it to the fd.
    setsid Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen_geometry" \
        3>"$dir/display-number" </dev/null >>"$dir/xvfb.log" 2>&1 &
    local xvfb_pid=$!
    write_env "" "$xvfb_pid" ""
    wait_until "Xvfb" display_number_written
    export DISPLAY=:$(cat "$dir/display-number")
    write_env "$DISPLAY" "$xvfb_pid" ""

    local openbox_pid
    openbox_pid=$(spawn openbox openbox --sm-disable)
    write_env "$DISPLAY" "$xvfb_pid" "$openbox_pid"
    wait_until "openbox" window_manager_running
    trap - EXIT
}

[[ $# -eq 2 ]] || usage
command=$1
dir=$2
[[ -n $dir && $dir != *$'\n'* ]] || fail "bad directory name"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
runtime_dir=$dir/runtime
daemon_marker="TAVVIK_DISPLAY_DIR=$dir"

case $command in
start) cmd_start ;;
stop) cmd_stop ;;
*) usage ;;
esac
