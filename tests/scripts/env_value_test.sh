#!/usr/bin/env bash
# scripts/lib/envfile.sh's env_value on a made-up env file: what the services
# and bench.sh read back, and that the file is never run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/envfile.sh"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/env
printf '%s\n' 'DISPLAY=:99' 'PULSE_SERVER=unix:/run/a=b/native' 'EMPTY=' 'DISPLAY=:100' \
    "RUNS=\$(touch $dir/ran)" >"$file"
printf 'LAST=no newline' >>"$file"

failures=0
expect()
{
    local key=$1 wanted=$2 got
    got=$(env_value "$file" "$key")
    if [[ $got != "$wanted" ]]; then
        echo "env_value $key: got '$got', wanted '$wanted'" >&2
        failures=$((failures + 1))
    fi
}
expect DISPLAY ':99' # the first line for a key
expect PULSE_SERVER 'unix:/run/a=b/native'
expect EMPTY ''
expect MISSING ''
expect RUNS "\$(touch $dir/ran)"
expect LAST 'no newline'
if [[ -e $dir/ran ]]; then
    echo "env_value ran the file" >&2
    failures=$((failures + 1))
fi
if [[ -n $(env_value "$dir/none" DISPLAY) ]]; then
    echo "env_value read a file that is not there" >&2
    failures=$((failures + 1))
fi
exit $((failures > 0))
