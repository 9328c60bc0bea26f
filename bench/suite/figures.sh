#!/usr/bin/env bash
# Measures Tavvik as its users meet it, on the display and sound server that
# scripts/bench.sh has started (at 120, 250 and 300 BPM), and its CPU and
# memory once more on the headless Wayland compositor when one is given.
# gtick, a peer metronome (GTK 2, X11 only), is measured from outside in the
# same run, turn about with Tavvik: its start-up beside every launch, and
# its CPU and memory at 120 and 250 BPM (its top) in every run, so that each
# ratio comes from one run on one machine. Records one value per run and
# figure under $BENCH_DIR/values; tavvik_bench_table makes the table of
# them and writes it, as Markdown, to $BENCH_DIR/results.md.
#
#   figures.sh RUNS QUICK(0|1)
#
# Needs in the environment: BENCH_DIR (a folder of its own), BUILD_DIR (the
# release build), SOUNDSERVER_ENV (the sound server's env file, for its
# pids), DISPLAY, PULSE_SERVER, XDG_RUNTIME_DIR. Optional: COMPOSITOR_ENV
# (scripts/compositor.sh's env file) for the Wayland figures.
set -euo pipefail

runs=$1
quick=$2

probe=$BUILD_DIR/bench/tavvik_bench_probe
tavvik=$BUILD_DIR/bin/tavvik
values=$BENCH_DIR/values
logs=$BENCH_DIR/logs
peer_home=$BENCH_DIR/peer-home
rm -rf "$values" "$logs" "$peer_home"
mkdir -p "$values" "$logs" "$peer_home"
export TAVVIK_BENCH_LOG=$logs/programs.log

if ((quick)); then
    running_seconds=10 idle_seconds=5 exact_seconds=20 press_cycles=2 dot_seconds=6
else
    running_seconds=30 idle_seconds=30 exact_seconds=600 press_cycles=4 dot_seconds=12
fi
readonly bpm=300 warmup_seconds=2
# The threads that make each program's sound, by name: gtick's metronome
# thread and libpulse's.
readonly tavvik_sound_threads=tavvik-audio peer_sound_threads=metro,threaded-ml
# shellcheck source=scripts/lib/envfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/envfile.sh"
server_pids=()
for key in SOUNDSERVER_PIPEWIRE_PID SOUNDSERVER_PULSE_PID SOUNDSERVER_WIREPLUMBER_PID; do
    server_pids+=(--server "$(env_value "$SOUNDSERVER_ENV" "$key")")
done

say() { printf '%s\n' "$*" >&2; }

# Appends one value to a figure's list; a measurement that failed adds nothing.
record() { [[ -z $2 ]] || printf '%s\n' "$2" >>"$values/$1"; }

# The value of KEY in key=value text on stdin.
value_of() { sed -n "s/^$1=//p" | head -n1; }

# The program we started last, so that only it is ever stopped.
app_pid=""
stop_app()
{
    if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$app_pid" 2>/dev/null || true
    fi
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
trap stop_app EXIT

# Starts a program in the background and waits for its window; sets app_pid.
launch()
{
    local title=$1
    shift
    "$@" >>"$logs/programs.log" 2>&1 &
    app_pid=$!
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "$title" 2>/dev/null | head -n1) || true
        [[ -n $window ]] && break
        sleep 0.1
    done
    [[ -n $window ]] || { say "no window from $1"; return 1; }
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    # Let it finish drawing and settle before anything is timed.
    sleep 1
}

# Samples the program for a while; records under PREFIX: the whole process,
# its main thread, its sound threads (named by SOUND), the sound server over
# the same window, and memory.
sample()
{
    local prefix=$1 seconds=$2 sound=$3 out cpu server
    out=$("$probe" sample "$app_pid" "$seconds" --sound "$sound" "${server_pids[@]}") ||
        { say "$prefix: the program went away"; return 0; }
    cpu=$(value_of cpu_percent <<<"$out")
    server=$(value_of server_cpu_percent <<<"$out")
    record "$prefix.cpu" "$cpu"
    record "$prefix.main" "$(value_of main_cpu_percent <<<"$out")"
    record "$prefix.main_wakeups" "$(value_of main_wakeups_per_second <<<"$out")"
    record "$prefix.sound" "$(value_of sound_cpu_percent <<<"$out")"
    record "$prefix.sound_wakeups" "$(value_of sound_wakeups_per_second <<<"$out")"
    record "$prefix.server" "$server"
    [[ -z $cpu || -z $server ]] || record "$prefix.with_server" "$(awk -v a="$cpu" -v b="$server" 'BEGIN { print a + b }')"
    record "$prefix.wakeups" "$(value_of worst_wakeups_per_second <<<"$out")"
    record "$prefix.rss" "$(value_of rss_mb <<<"$out")"
    record "$prefix.pss" "$(value_of pss_mb <<<"$out")"
    record "$prefix.anonymous" "$(value_of anonymous_mb <<<"$out")"
    printf '%s\n' "$out" >>"$logs/$prefix.samples"
    echo "--" >>"$logs/$prefix.samples"
}

# Runs the focused program for a window: space starts it, a warm-up, the
# window, space stops it.
running_window()
{
    xdotool key space
    sleep "$warmup_seconds"
    sample "$1" "$running_seconds" "$2"
    xdotool key space
    sleep 0.5
}

# Memory as after the 120 BPM window, where both programs are measured.
record_memory()
{
    local f v
    for f in rss pss anonymous; do
        v=$(tail -n1 "$values/$1.120.$f" 2>/dev/null) || true
        record "$1.$f" "$v"
    done
}

tavvik_session()
{
    local out
    out=$("$probe" stream-latency) || true
    printf '%s\n' "$out" >>"$logs/stream-latency"
    record latency "$(value_of latency_ms <<<"$out")"
    # A PipeWire stream's cycle: what it renders in one goes out over one.
    record cycle "$(value_of cycle_ms <<<"$out")"
    launch '^Tavvik$' "$tavvik"
    # It starts at 120; each Up adds one, and the tempo holds at 300.
    running_window tavvik.120 "$tavvik_sound_threads"
    record_memory tavvik
    xdotool key --delay 5 --repeat 130 Up
    sleep 0.5
    running_window tavvik.250 "$tavvik_sound_threads"
    xdotool key --delay 2 --repeat 100 Up
    sleep 0.5
    # A sample rendered before the press reaches the monitor at most the
    # stream's latency and, on PipeWire, the rest of its cycle later.
    local bound
    bound=$(awk '{ sum += $1 } END { printf "%.2f", sum }' \
        <(tail -n1 "$values/latency" 2>/dev/null) <(tail -n1 "$values/cycle" 2>/dev/null))
    out=$("$probe" press "$press_cycles" "$bound") || true
    printf '%s\n' "$out" >>"$logs/press"
    local line
    while read -r line; do
        [[ $line == *start_ms=none* ]] && { record start_none 1; continue; }
        record start "$(tr ' ' '\n' <<<"$line" | value_of start_ms)"
        record start_delivered "$(tr ' ' '\n' <<<"$line" | value_of start_delivered_ms)"
        record stop_late "$(tr ' ' '\n' <<<"$line" | value_of onsets_after_stop_plus_latency)"
        record stop_at_monitor "$(tr ' ' '\n' <<<"$line" | value_of onsets_after_stop)"
        # Only a stop that lands while a click sounds has sound after it.
        local last
        last=$(tr ' ' '\n' <<<"$line" | value_of last_sound_after_stop_ms)
        [[ -z $last || $last == -* ]] || record stop_last_sound "$last"
        record gaps "$(tr ' ' '\n' <<<"$line" | value_of gaps)"
    done <<<"$out"
    running_window tavvik.300 "$tavvik_sound_threads"
    sleep 0.5
    sample tavvik.idle "$idle_seconds" "$tavvik_sound_threads"
    stop_app
}

# The beat dot against its click, every beat of a run at 120 BPM, on the
# null sink at three graph cycles and on a sink that reports and adds 200 ms
# (tavvik_bench_latent_sink). The server is left as it was found: a
# 1024-frame cycle, the test sink the default.
latent_pid=""
stop_latent_sink()
{
    if [[ -n $latent_pid ]]; then
        kill "$latent_pid" 2>/dev/null || true
        wait "$latent_pid" 2>/dev/null || true
        latent_pid=""
    fi
    pactl set-default-sink tavvik_test >/dev/null 2>&1 || true
}
trap 'stop_app; stop_latent_sink' EXIT

dot_run()
{
    local key=$1 out value
    launch '^Tavvik$' "$tavvik"
    out=$("$probe" dot "$dot_seconds") || true
    stop_app
    printf '%s: %s\n--\n' "$key" "$out" >>"$logs/dot"
    for value in $(value_of dot_minus_click_list <<<"$out" | tr ',' ' '); do
        record "$key" "$value"
    done
}

dot_session()
{
    local quantum
    for quantum in 256 1024 2048; do
        pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
        sleep 0.5
        dot_run "dot.$quantum"
    done
    pw-metadata -n settings 0 clock.force-quantum 1024 >/dev/null
    "$BUILD_DIR/bench/tavvik_bench_latent_sink" tavvik_latent tavvik_test 200 >>"$logs/programs.log" 2>&1 &
    latent_pid=$!
    local _
    for _ in $(seq 50); do
        pactl set-default-sink tavvik_latent >/dev/null 2>&1 && break
        sleep 0.1
    done
    if [[ $(pactl get-default-sink 2>/dev/null) == tavvik_latent ]]; then
        dot_run dot.latent200
    else
        say "the latent sink did not come up"
    fi
    stop_latent_sink
}

# gtick reads its settings from ~/.gtickrc, its own in a home of its own:
# only these two matter here.
write_peer_settings()
{
    printf 'SoundDevice = <pulseaudio>\nSpeed = %s\n' "$1" >"$peer_home/.gtickrc"
}

peer_session()
{
    local tempo=$1
    write_peer_settings "$tempo"
    HOME=$peer_home launch '^GTick' gtick || { stop_app; return 0; }
    # Space presses its focused Start button.
    running_window "gtick.$tempo" "$peer_sound_threads"
    if ((tempo == 120)); then
        record_memory gtick
        sleep 0.5
        sample gtick.idle "$idle_seconds" "$peer_sound_threads"
    fi
    stop_app
}

exactness_run()
{
    launch '^Tavvik$' "$tavvik"
    xdotool key --delay 2 --repeat 200 Up
    sleep 0.5
    local out profiler=""
    # PipeWire's own account of every graph cycle meanwhile, to tell a cycle
    # the server ran late from a fault of the program's stream.
    if command -v pw-profiler >/dev/null; then
        mkdir -p "$logs/profiler"
        (cd "$logs/profiler" && exec pw-profiler -o profiler.log >/dev/null 2>&1) &
        profiler=$!
    fi
    # The recording stays beside the logs, to look into a miss; the probe can
    # read it again: probe exactness-file RAW SECONDS BPM.
    out=$(TAVVIK_BENCH_RECORDING=$logs/exactness.raw "$probe" exactness "$exact_seconds" "$bpm") || true
    printf '%s\n' "$out" >"$logs/exactness"
    if [[ -n $profiler ]]; then
        kill -INT "$profiler" 2>/dev/null || true
        wait "$profiler" 2>/dev/null || true
        server_late_cycles >>"$logs/exactness"
    fi
    stop_app
}

# pw-profiler writes a line per graph cycle: the driver's period and how long
# the cycle took to finish (µs), the quantum's length, then each node. It
# writes both as 1.4 quanta for a cycle where either passed 1.3: a cycle the
# server ran late, in which a node's samples can be missed. The first two
# lines are the profiler's own start (no node has run yet).
server_late_cycles()
{
    local log=$logs/profiler/profiler.log
    [[ -s $log ]] || return 0
    awk -F'\t' 'NR > 2 && $4 > 0 && ($1 > 1.3 * $4 || $2 > 1.3 * $4) { n++; if (n <= 20) list = list (list ? "," : "") NR }
        END { printf "server_late_cycles=%d\nserver_late_cycle_lines=%s\n", n, list }' "$log"
}

# --- the same program on the headless Wayland compositor --------------------
# Qt's Wayland platform flushes through wl_surface commits instead of X11's
# PutImage, so the main thread's figures are taken there too. Keys come from
# wtype's virtual keyboard, as in the tests' Wayland desktop driver; sway
# gives a new window the focus.

wayland_env=()
if [[ -n ${COMPOSITOR_ENV:-} && -s ${COMPOSITOR_ENV:-} ]]; then
    wayland_env=(env -u DISPLAY QT_QPA_PLATFORM=wayland
        "WAYLAND_DISPLAY=$(env_value "$COMPOSITOR_ENV" WAYLAND_DISPLAY)"
        "SWAYSOCK=$(env_value "$COMPOSITOR_ENV" SWAYSOCK)")
fi

# wtype ARGS…, with the pause a new virtual keyboard needs before its first key.
wayland_keys() { "${wayland_env[@]}" wtype -s 200 "$@" -s 60; }

# KEY typed COUNT times, GAP ms apart.
wayland_repeat()
{
    local key=$1 count=$2 gap=$3 args=() _
    for _ in $(seq "$count"); do
        args+=(-k "$key" -s "$gap")
    done
    wayland_keys "${args[@]}"
}

# Whether sway shows a window of the program we started last.
wayland_window_up()
{
    "${wayland_env[@]}" swaymsg -r -t get_tree 2>/dev/null | grep -q "\"pid\": $app_pid\b"
}

wayland_running_window()
{
    wayland_keys -k space
    sleep "$warmup_seconds"
    sample "$1" "$running_seconds" "$tavvik_sound_threads"
    wayland_keys -k space
    sleep 0.5
}

wayland_session()
{
    "${wayland_env[@]}" "$tavvik" >>"$logs/programs.log" 2>&1 &
    app_pid=$!
    local _
    for _ in $(seq 100); do
        wayland_window_up && break
        sleep 0.1
    done
    wayland_window_up || { say "no Wayland window from $tavvik"; stop_app; return 0; }
    sleep 1
    wayland_running_window wayland.120
    record_memory wayland
    wayland_repeat Up 130 20
    sleep 0.5
    wayland_running_window wayland.250
    wayland_repeat Up 60 20
    sleep 0.5
    wayland_running_window wayland.300
    stop_app
}

# --- the runs ---------------------------------------------------------------

have_wayland=0
[[ -n ${COMPOSITOR_ENV:-} && -s ${COMPOSITOR_ENV:-} ]] && have_wayland=1
have_peer=0
if command -v gtick >/dev/null; then
    have_peer=1
else
    say "gtick is not installed (scripts/setup.sh --bench installs it): no peer figures"
fi

say "start-up, $runs launches each, Tavvik and the peer in turn"
for _ in $(seq "$runs"); do
    record tavvik.startup "$("$probe" startup Tavvik "$tavvik" | value_of startup_ms)"
    if ((have_peer)); then
        write_peer_settings 120
        record gtick.startup "$(HOME=$peer_home "$probe" startup GTick gtick | value_of startup_ms)"
    fi
    record bare.startup "$("$probe" startup 'Bare Qt' "$BUILD_DIR/bench/tavvik_bench_bare_window" | value_of startup_ms)"
    record bare_text.startup "$("$probe" startup 'Bare Qt' "$BUILD_DIR/bench/tavvik_bench_bare_window" --text |
        value_of startup_ms)"
done

for run in $(seq "$runs"); do
    say "Tavvik run $run of $runs: ${running_seconds} s at 120, 250 and 300 BPM, $press_cycles presses, ${idle_seconds} s stopped"
    tavvik_session
    say "beat dot run $run of $runs: ${dot_seconds} s on each of four sinks"
    dot_session
    if ((have_wayland)); then
        say "Wayland run $run of $runs: ${running_seconds} s at 120, 250 and 300 BPM on sway"
        wayland_session
    fi
    if ((have_peer)); then
        say "peer run $run of $runs: gtick, ${running_seconds} s at 120 and 250 BPM, ${idle_seconds} s stopped"
        peer_session 120
        peer_session 250
    fi
done

say "onset exactness: one run of ${exact_seconds} s at $bpm BPM"
exactness_run

say "a beat's repaints (panel benchmark, offscreen)"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/tavvik_bench_panel" --benchmark_filter='beatPulse/1$' \
    --benchmark_repetitions="$runs" --benchmark_format=csv 2>/dev/null >"$logs/panel.csv" || true
# The per-repetition rows, not the aggregates; real time, in microseconds.
grep '^"beatPulse/1"' "$logs/panel.csv" | cut -d, -f3 >"$values/repaint" || true

# --- the table --------------------------------------------------------------

"$BUILD_DIR/bench/tavvik_bench_table" "$values" "$logs" "$runs" "$running_seconds" "$idle_seconds" \
    "$exact_seconds" "$BENCH_DIR/results.md"
echo "Logs: $logs"
