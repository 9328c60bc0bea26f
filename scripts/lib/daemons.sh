# Shared by the private test services (soundserver.sh, display.sh): reading
# DIR/env without running it, starting daemons detached, and stopping exactly
# the daemons that a service started. Sourced; the service sets before use:
#   service               its name, for messages
#   dir                   its directory (absolute)
#   daemon_marker         an environment entry (KEY=VALUE) that only its own daemons carry
#   pid_names             an associative array: pid variable in DIR/env -> process name
#   start_timeout_tenths  how long wait_until waits, in tenths of a second
#   stop_timeout_tenths   how long signal_and_wait waits before SIGKILL

fail()
{
    echo "$service: $*" >&2
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/envfile.sh"

# True while `pid` is alive and is still the program we started under it, in
# this directory: a reused pid, or another service's daemon, never gets a
# signal. A zombie counts as gone: the daemons are not our children, and
# whoever inherited them may reap them late.
is_ours()
{
    local pid=$1 name=$2 comm stat
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
    [[ $comm == "$name" ]] || return 1
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]] || return 1
    # Braced, so that a process that ends just now is not reported by the
    # shell when the redirection fails.
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qFx "$daemon_marker"
}

# Sends `signal` to the daemons under the given pid variables and waits,
# bounded, until they are gone; what outlives the wait gets SIGKILL.
signal_and_wait()
{
    local signal=$1
    shift
    local file=$dir/env key pid pids=() names=() i tries alive
    for key in "$@"; do
        pid=$(env_value "$file" "$key")
        if is_ours "$pid" "${pid_names[$key]}"; then
            kill "-$signal" "$pid" 2>/dev/null || true
            pids+=("$pid")
            names+=("${pid_names[$key]}")
        fi
    done
    for ((tries = 0; tries < stop_timeout_tenths; tries++)); do
        alive=0
        for i in "${!pids[@]}"; do
            if is_ours "${pids[$i]}" "${names[$i]}"; then
                alive=1
            fi
        done
        ((alive)) || return 0
        sleep 0.1
    done
    for i in "${!pids[@]}"; do
        if is_ours "${pids[$i]}" "${names[$i]}"; then
            kill -KILL "${pids[$i]}" 2>/dev/null || true
        fi
    done
}

# Runs a daemon in its own session, detached from the terminal, with its
# output in DIR/NAME.log; prints its pid.
spawn()
{
    local name=$1
    shift
    setsid "$@" </dev/null >>"$dir/$name.log" 2>&1 &
    echo $!
}

# Polls a command until it succeeds, bounded; fails the service otherwise.
wait_until()
{
    local what=$1
    shift
    local tries
    for ((tries = 0; tries < start_timeout_tenths; tries++)); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    fail "timed out waiting for $what (logs in $dir)"
}
