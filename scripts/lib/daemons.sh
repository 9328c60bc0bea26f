# Shared by the private test services (scripts/services/: soundserver.sh,
# display.sh, compositor.sh, pulseaudio.sh): their command line, start and
# stop, DIR/env, starting daemons detached, and stopping exactly the daemons
# that a service started. Sourced; the service then sets:
#   service         its name, for messages
#   commands        the commands it takes, each run by a function cmd_NAME:
#                   start, stop, kill, freeze and thaw are here, others its own
#   usage_line      optional: its command line, when not "CMD|CMD DIR"
#   pid_keys        the pid variables in DIR/env, in the order stop signals them
#   pid_names       an associative array: pid variable -> process name
#   kill_keys       for kill: the pid variables of the server proper
#   start_daemons   a function that starts the daemons with spawn, keeping
#                   client_env current and rewriting DIR/env as it changes
#   stop_removes    optional: more paths that stop removes
# and ends with
#   read_arguments "$@"; then what depends on DIR: daemon_marker, an
#   environment entry (KEY=VALUE) that only its own daemons carry; run_command

readonly start_timeout_tenths=100 # 10 s for wait_until
readonly stop_timeout_tenths=50   # 5 s for signal_and_wait, then SIGKILL

# What a client of the service needs, as KEY=VALUE entries for DIR/env.
client_env=()
# The pids of the daemons spawned so far, by pid variable.
declare -A pids=()
stop_removes=()

source "$(dirname "${BASH_SOURCE[0]}")/envfile.sh"

fail()
{
    echo "$service: $*" >&2
    exit 1
}

usage()
{
    local IFS='|'
    echo "usage: $0 ${usage_line:-${commands[*]} DIR}" >&2
    exit 2
}

# Reads COMMAND DIR: sets `command`, and `dir` to DIR's absolute path, which
# is created if need be. An unknown command creates nothing.
read_arguments()
{
    [[ $# -eq 2 ]] || usage
    command=$1
    dir=$2
    local known
    for known in "${commands[@]}"; do
        if [[ $command == "$known" ]]; then
            [[ -n $dir && $dir != *$'\n'* ]] || fail "bad directory name"
            mkdir -p "$dir"
            dir=$(cd "$dir" && pwd -P)
            return 0
        fi
    done
    usage
}

run_command()
{
    "cmd_$command"
}

# Starts the service afresh: whatever an earlier start in DIR left is stopped
# first, and a start that fails half-way leaves nothing running.
cmd_start()
{
    if [[ -f $dir/env ]]; then
        cmd_stop
    fi
    local key
    for key in "${pid_keys[@]}"; do
        rm -f "$dir/${pid_names[$key]}.log"
    done
    trap cmd_stop EXIT
    start_daemons
    trap - EXIT
}

# Stops the daemons that `start DIR` started, and nothing else.
cmd_stop()
{
    signal_and_wait TERM "${pid_keys[@]}"
    rm -f "$dir/env"
    if ((${#stop_removes[@]})); then
        rm -rf "${stop_removes[@]}"
    fi
}

# An abrupt death of the server proper, as when it crashes.
cmd_kill()
{
    [[ -f $dir/env ]] || fail "no server in $dir"
    signal_and_wait KILL "${kill_keys[@]}"
}

# A wedged server sends no error: its clients see it only fall silent.
# freeze stops the server proper (SIGSTOP), thaw lets it run on (SIGCONT);
# each fails if one of its daemons is not running, so a freeze that did
# nothing is never taken for one.
signal_server()
{
    local signal=$1 key pid
    [[ -f $dir/env ]] || fail "no server in $dir"
    for key in "${kill_keys[@]}"; do
        pid=$(env_value "$dir/env" "$key")
        is_ours "$pid" "${pid_names[$key]}" || fail "no ${pid_names[$key]} running in $dir"
        kill "-$signal" "$pid"
    done
}

cmd_freeze()
{
    signal_server STOP
}

cmd_thaw()
{
    signal_server CONT
}

# Replaces DIR/env in one step: the client entries, then each pid variable
# with its daemon's pid (empty until it is spawned).
write_env()
{
    local key
    {
        if ((${#client_env[@]})); then
            printf '%s\n' "${client_env[@]}"
        fi
        for key in "${pid_keys[@]}"; do
            printf '%s=%s\n' "$key" "${pids[$key]:-}"
        done
    } >"$dir/env.new"
    mv "$dir/env.new" "$dir/env"
}

# Empties each folder, creating it if need be, and makes it private.
fresh_dirs()
{
    rm -rf "$@"
    mkdir -p "$@"
    chmod 0700 "$@"
}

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
    local file=$dir/env key pid targets=() names=() i tries alive
    for key in "$@"; do
        pid=$(env_value "$file" "$key")
        if is_ours "$pid" "${pid_names[$key]}"; then
            kill "-$signal" "$pid" 2>/dev/null || true
            targets+=("$pid")
            names+=("${pid_names[$key]}")
        fi
    done
    for ((tries = 0; tries < stop_timeout_tenths; tries++)); do
        alive=0
        for i in "${!targets[@]}"; do
            if is_ours "${targets[$i]}" "${names[$i]}"; then
                alive=1
            fi
        done
        ((alive)) || return 0
        sleep 0.1
    done
    for i in "${!targets[@]}"; do
        if is_ours "${targets[$i]}" "${names[$i]}"; then
            kill -KILL "${targets[$i]}" 2>/dev/null || true
        fi
    done
}

# Runs a daemon in its own session, detached from the terminal, with its
# output in DIR/NAME.log (NAME its process name), and records its pid under
# the pid variable `key` in DIR/env at once, so that a start failing later
# still stops it. Called directly, not in $(...), so that the pid is kept.
spawn()
{
    local key=$1
    shift
    setsid "$@" </dev/null >>"$dir/${pid_names[$key]}.log" 2>&1 &
    pids[$key]=$!
    write_env
    exec_done "${pids[$key]}" "${pid_names[$key]}"
}

# Waits, bounded, until the daemon just spawned under `pid` is the program
# `name`, or has ended. Until then /proc shows the forked shell or setsid
# under that pid, is_ours passes it over, and a stop that came this early
# would leave the daemon running once its exec is done.
exec_done()
{
    local pid=$1 name=$2 tries stat
    for ((tries = 0; tries < start_timeout_tenths * 10; tries++)); do
        is_ours "$pid" "$name" && return 0
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 0
        stat=${stat##*) }
        [[ ${stat:0:1} != Z ]] || return 0
        sleep 0.01
    done
    fail "timed out waiting for $name to start (logs in $dir)"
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
