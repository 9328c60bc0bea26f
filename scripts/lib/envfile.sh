# Reads a service's DIR/env (KEY=VALUE lines) without sourcing it, so the
# file cannot run code. Sourced by the services and by bench.sh.

# Prints the value of the first line for `wanted` in `file`; nothing if the
# file or the key is not there. A value keeps every '=' after the first.
env_value()
{
    local file=$1 wanted=$2 key value
    [[ -f $file ]] || return 0
    while IFS='=' read -r key value || [[ -n $key ]]; do
        if [[ $key == "$wanted" ]]; then
            printf '%s' "$value"
            return 0
        fi
    done <"$file"
}
