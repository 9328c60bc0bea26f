#!/usr/bin/env bash
# scripts/lib/daemons.sh's start, stop and kill, on a made-up service whose
# daemons are two sleeps: quiet on success, a failed start leaves nothing
# running, and a pid in DIR/env that is not the service's own never gets a
# signal.
set -euo pipefail
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib" && pwd -P)

work=$(mktemp -d)
strangers=()
cleanup()
{
    local pid
    for pid in "${strangers[@]}" $(cat "$work"/*/spawned 2>/dev/null); do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/fake.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
source "$lib/daemons.sh"
readonly service=fake
readonly commands=(start stop kill)
readonly pid_keys=(FAKE_SECOND_PID FAKE_FIRST_PID)
declare -A pid_names=([FAKE_FIRST_PID]=sleep [FAKE_SECOND_PID]=sleep)
readonly kill_keys=(FAKE_FIRST_PID)
start_daemons()
{
    fresh_dirs "\$dir/runtime"
    export FAKE_DIR=\$dir
    client_env=("FAKE_SOCKET=\$dir/runtime/socket")
    spawn FAKE_FIRST_PID sleep 600
    # The second takes a while to become itself, as a daemon started
    # through env or setpriv does on a busy machine.
    spawn FAKE_SECOND_PID bash -c 'sleep 0.3 && exec sleep 600'
    echo "\${pids[*]}" >"\$dir/spawned"
    [[ -z \${FAKE_FAIL:-} ]] || fail "told to fail"
}
read_arguments "\$@"
daemon_marker="FAKE_DIR=\$dir"
run_command
EOF

failures=0
check()
{
    local what=$1
    shift
    if ! "$@"; then
        echo "$what" >&2
        failures=$((failures + 1))
    fi
}

# Alive and not a zombie: the daemons are not our children, so whoever
# inherited them reaps them.
running()
{
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
}
gone()
{
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        running "$1" || return 0
        sleep 0.1
    done
    return 1
}
pid_of()
{
    local value
    value=$(grep "^$1=" "$dir/env" | cut -d= -f2)
    [[ $value =~ ^[0-9]+$ ]] || value=none
    echo "$value"
}

dir=$work/service
out=$(bash "$work/fake.sh" start "$dir" 2>&1) && rc=0 || rc=$?
check "start: exit $rc, printed '$out'" test "$rc" -eq 0 -a -z "$out"
check "start: no client entry in env" grep -qxF "FAKE_SOCKET=$dir/runtime/socket" "$dir/env"
first=$(pid_of FAKE_FIRST_PID)
second=$(pid_of FAKE_SECOND_PID)
check "start: first daemon not running" running "$first"
check "start: second daemon not running" running "$second"
check "start: runtime folder not private" test "$(stat -c %a "$dir/runtime")" = 700

bash "$work/fake.sh" start "$dir"
check "restart: earlier first daemon left running" gone "$first"
check "restart: earlier second daemon left running" gone "$second"
first=$(pid_of FAKE_FIRST_PID)
second=$(pid_of FAKE_SECOND_PID)
check "restart: first daemon not running" running "$first"

bash "$work/fake.sh" kill "$dir"
check "kill: first daemon left running" gone "$first"
check "kill: second daemon killed too" running "$second"

bash "$work/fake.sh" stop "$dir"
check "stop: second daemon left running" gone "$second"
check "stop: env left behind" test ! -e "$dir/env"

out=$(bash "$work/fake.sh" kill "$dir" 2>&1) && rc=0 || rc=$?
check "kill with nothing started: exit $rc, printed '$out'" test "$rc" -eq 1 -a "$out" = "fake: no server in $dir"

# A start that fails after its daemons are up stops them again.
dir=$work/failing
out=$(FAKE_FAIL=1 bash "$work/fake.sh" start "$dir" 2>&1) && rc=0 || rc=$?
check "failed start: exit $rc, printed '$out'" test "$rc" -eq 1 -a "$out" = "fake: told to fail"
check "failed start: env left behind" test ! -e "$dir/env"
read -r -a spawned <"$dir/spawned"
check "failed start: spawned ${#spawned[@]} daemons, not 2" test "${#spawned[@]}" -eq 2
for pid in "${spawned[@]}"; do
    check "failed start: daemon $pid left running" gone "$pid"
done

# A pid in DIR/env that belongs to something else (a reused pid, another
# service's daemon) is left alone.
dir=$work/stranger
sleep 600 &
strangers+=($!)
mkdir -p "$dir"
printf 'FAKE_FIRST_PID=%s\nFAKE_SECOND_PID=%s\n' "${strangers[0]}" "${strangers[0]}" >"$dir/env"
bash "$work/fake.sh" stop "$dir"
check "stop: signalled a process that is not its own" running "${strangers[0]}"
check "stop: env left behind" test ! -e "$dir/env"

# An unknown command is refused before anything is made.
out=$(bash "$work/fake.sh" restart "$work/unknown" 2>&1) && rc=0 || rc=$?
check "unknown command: exit $rc, printed '$out'" test "$rc" -eq 2 -a "$out" = "usage: $work/fake.sh start|stop|kill DIR"
check "unknown command: made its folder" test ! -e "$work/unknown"
out=$(bash "$work/fake.sh" start $'bad\nname' 2>&1) && rc=0 || rc=$?
check "bad folder name: exit $rc, printed '$out'" test "$rc" -eq 1 -a "$out" = "fake: bad directory name"

exit $((failures > 0))
