#!/usr/bin/env bash
# Measures Tavvik as its users meet it, on the display and sound server that
# scripts/bench.sh has started, and gtick beside it where the figure compares.
# Prints a table and writes it, as Markdown, to $BENCH_DIR/results.md.
#
#   figures.sh RUNS QUICK(0|1)
#
# Needs in the environment: BENCH_DIR (a folder of its own), BUILD_DIR (the
# release build), DISPLAY, PULSE_SERVER, XDG_RUNTIME_DIR.
set -euo pipefail

runs=$1
quick=$2

probe=$BUILD_DIR/bench/tavvik_bench_probe
tavvik=$BUILD_DIR/bin/tavvik
values=$BENCH_DIR/values
logs=$BENCH_DIR/logs
gtick_home=$BENCH_DIR/gtick-home
rm -rf "$values" "$logs" "$gtick_home"
mkdir -p "$values" "$logs" "$gtick_home"
export TAVVIK_BENCH_LOG=$logs/programs.log

if ((quick)); then
    running_seconds=10 idle_seconds=5 exact_seconds=20 press_cycles=2
else
    running_seconds=60 idle_seconds=30 exact_seconds=600 press_cycles=4
fi
readonly bpm=300 gtick_bpm=120 warmup_seconds=2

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

# Samples the program for a while; records CPU (and more) under PREFIX.
sample()
{
    local prefix=$1 seconds=$2 out
    out=$("$probe" sample "$app_pid" "$seconds") || { say "$prefix: the program went away"; return 0; }
    record "$prefix.cpu" "$(value_of cpu_percent <<<"$out")"
    record "$prefix.wakeups" "$(value_of worst_wakeups_per_second <<<"$out")"
    record "$prefix.rss" "$(value_of rss_mb <<<"$out")"
    record "$prefix.pss" "$(value_of pss_mb <<<"$out")"
    record "$prefix.anonymous" "$(value_of anonymous_mb <<<"$out")"
    printf '%s\n' "$out" >>"$logs/$prefix.samples"
    echo "--" >>"$logs/$prefix.samples"
}

tavvik_session()
{
    local out
    out=$("$probe" stream-latency) || true
    record latency "$(value_of latency_ms <<<"$out")"
    launch '^Tavvik$' "$tavvik"
    # The presets stop at 160; Up runs to 300, where the tempo holds.
    xdotool key --delay 2 --repeat 200 Up
    sleep 0.5
    out=$("$probe" press "$press_cycles" "$(tail -n1 "$values/latency" 2>/dev/null)") || true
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
    xdotool key space
    sleep "$warmup_seconds"
    sample tavvik.running "$running_seconds"
    xdotool key space
    sleep 1
    sample tavvik.idle "$idle_seconds"
    stop_app
}

write_gtick_settings()
{
    # gtick reads its settings from ~/.gtickrc; only these two matter here.
    cat >"$gtick_home/.gtickrc" <<EOF
SoundDevice = <pulseaudio>
Speed = $gtick_bpm
EOF
}

gtick_session()
{
    write_gtick_settings
    HOME=$gtick_home launch '^GTick' gtick
    # Space presses the focused Start button.
    xdotool key space
    sleep "$warmup_seconds"
    sample gtick.running "$running_seconds"
    xdotool key space
    sleep 1
    sample gtick.idle "$idle_seconds"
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

# --- the runs ---------------------------------------------------------------

have_gtick=0
command -v gtick >/dev/null && have_gtick=1

say "start-up, $runs launches each"
for _ in $(seq "$runs"); do
    record tavvik.startup "$("$probe" startup Tavvik "$tavvik" | value_of startup_ms)"
    record bare.startup "$("$probe" startup 'Bare Qt' "$BUILD_DIR/bench/tavvik_bench_bare_window" | value_of startup_ms)"
    record bare_text.startup "$("$probe" startup 'Bare Qt' "$BUILD_DIR/bench/tavvik_bench_bare_window" --text |
        value_of startup_ms)"
    if ((have_gtick)); then
        write_gtick_settings
        record gtick.startup "$(HOME=$gtick_home "$probe" startup GTick gtick | value_of startup_ms)"
    fi
done

for run in $(seq "$runs"); do
    say "Tavvik run $run of $runs: ${running_seconds} s at $bpm BPM, ${idle_seconds} s stopped, $press_cycles presses"
    tavvik_session
    if ((have_gtick)); then
        say "gtick run $run of $runs: ${running_seconds} s at $gtick_bpm BPM, ${idle_seconds} s stopped"
        gtick_session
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

# "median min max count" of a figure's values, or nothing.
stats()
{
    [[ -s $values/$1 ]] || return 0
    sort -g "$values/$1" | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s %s %s %d\n", m, v[1], v[NR], NR }'
}

# Formats a figure: "median (min–max)" with a number format.
shown()
{
    local format=$1 s
    s=$(stats "$2")
    [[ -n $s ]] || { echo "n/a"; return; }
    read -r median low high _ <<<"$s"
    # shellcheck disable=SC2059 # the formats are this script's own
    printf "$format (%s–%s)" "$median" "$(printf "$format" "$low")" "$(printf "$format" "$high")"
}

median_of() { stats "$1" | cut -d' ' -f1; }
sum_of() { [[ -s $values/$1 ]] && awk '{ s += $1 } END { print s }' "$values/$1" || echo 0; }
max_of() { stats "$1" | cut -d' ' -f3; }

# met when `median OP aim`, as awk reads it.
verdict()
{
    [[ -n $1 ]] || { echo "n/a"; return; }
    awk -v v="$1" -v a="$3" "BEGIN { exit !(v $2 a) }" && echo met || echo MISSED
}

ratio()
{
    [[ -n $1 && -n $2 ]] || { echo ""; return; }
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3g×", a / b; else print "" }'
}

latency=$(median_of latency)
start_aim=$(awk -v l="${latency:-0}" 'BEGIN { printf "%.1f", 60 + l + 10 }')

rows=()
row() { rows+=("$1|$2|$3|$4|$5|$6"); }

m=$(median_of tavvik.running.cpu)
g=$(median_of gtick.running.cpu)
row "CPU running, ${running_seconds} s (Tavvik $bpm BPM, gtick $gtick_bpm BPM), % of a core" \
    "$(shown %.3f tavvik.running.cpu)" "≤ 0.5" "$(verdict "$m" '<=' 0.5)" "$(shown %.3f gtick.running.cpu)" "$(ratio "$m" "$g")"

m=$(median_of tavvik.idle.cpu)
g=$(median_of gtick.idle.cpu)
row "CPU stopped after a run, ${idle_seconds} s, % of a core" \
    "$(shown %.4f tavvik.idle.cpu)" "≤ 0.05" "$(verdict "$m" '<=' 0.05)" "$(shown %.3f gtick.idle.cpu)" "$(ratio "$m" "$g")"

m=$(max_of tavvik.idle.wakeups)
row "wake-ups of the busiest thread while stopped, per s" \
    "$(shown %.2f tavvik.idle.wakeups)" "≤ 1 (every run)" "$(verdict "$m" '<=' 1)" "$(shown %.1f gtick.idle.wakeups)" \
    "$(ratio "$(median_of tavvik.idle.wakeups)" "$(median_of gtick.idle.wakeups)")"

m=$(median_of tavvik.running.rss)
g=$(median_of gtick.running.rss)
row "resident memory after ${running_seconds} s running, MB (PSS $(median_of tavvik.running.pss), own anonymous $(median_of tavvik.running.anonymous); gtick $(median_of gtick.running.pss), $(median_of gtick.running.anonymous))" \
    "$(shown %.1f tavvik.running.rss)" "≤ 30" "$(verdict "$m" '<=' 30)" "$(shown %.1f gtick.running.rss)" "$(ratio "$m" "$g")"

m=$(median_of tavvik.startup)
g=$(median_of gtick.startup)
row "start-up, launch to window mapped, ms (a bare Qt window: $(shown %.1f bare.startup); with one label: $(shown %.1f bare_text.startup))" \
    "$(shown %.1f tavvik.startup)" "≤ 100" "$(verdict "$m" '<=' 100)" "$(shown %.1f gtick.startup)" "$(ratio "$m" "$g")"

m=$(median_of start)
row "Start press to first click at the monitor, ms (as delivered: $(shown %.1f start_delivered); stream latency $(shown %.1f latency))" \
    "$(shown %.1f start)" "≤ $start_aim" "$(verdict "$m" '<=' "$start_aim")" "" ""

late=$(sum_of stop_late)
row "Stop press: clicks begun after the press (heard later than press + stream latency), of $(wc -l <"$values/stop_late" 2>/dev/null || echo 0) stops; at the monitor after the press: $(sum_of stop_at_monitor)" \
    "$late" "0" "$(verdict "$late" '==' 0)" "" ""
row "Stop press to the end of the last sound, ms, for the $(wc -l <"$values/stop_last_sound" 2>/dev/null || echo 0) stops that came while a click was heard (the others found silence)" \
    "$(shown %.1f stop_last_sound)" "(reported)" "" "" ""

exactness_value() { value_of "$1" <"$logs/exactness" 2>/dev/null || true; }
clicks=$(exactness_value clicks)
expected=$(exactness_value expected)
wrong_gaps=$(exactness_value wrong_gaps)
missing=$(exactness_value missing)
damaged=$(exactness_value wrong_clicks)
accents=$(exactness_value wrong_accents)
stray=$(exactness_value stray_frame)
exact_ok=MISSED
if [[ -n $clicks ]] && ((wrong_gaps == 0 && missing == 0 && damaged == 0 && accents == 0 && stray < 0)) &&
    awk -v c="$clicks" -v e="$expected" 'BEGIN { exit !(c >= e - 1 && c <= e + 1) }'; then
    exact_ok=met
fi
late_cycles=$(exactness_value server_late_cycles)
row "onset exactness, ${exact_seconds} s at $bpm BPM: clicks (expected $expected ±1), gaps ≠ 8820, missing, damaged clicks, accents out of place, stray sound (cycles the server ran late meanwhile: ${late_cycles:-not recorded})" \
    "${clicks:-n/a}, ${wrong_gaps:-n/a}, ${missing:-n/a}, ${damaged:-n/a}, ${accents:-n/a}, $([[ ${stray:--1} -lt 0 ]] && echo none || echo "at $stray")" \
    "$expected, 0, 0, 0, 0, none" "$exact_ok" "" ""

m=$(median_of repaint)
row "a beat's repaints at device pixel ratio 1, µs (offscreen)" \
    "$(shown %.0f repaint)" "< 1000" "$(verdict "$m" '<' 1000)" "" ""

machine="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(nproc) cores, Linux $(uname -r)"
virt=$(systemd-detect-virt 2>/dev/null || true)
[[ -n $virt && $virt != none ]] && machine+=", virtualised ($virt)"
load="load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"

{
    echo "Machine: $machine; $load; $runs runs; median (min–max)."
    echo
    echo "| Figure | Tavvik | Aim | | gtick | Tavvik / gtick |"
    echo "|---|---|---|---|---|---|"
    for r in "${rows[@]}"; do
        echo "| ${r//|/ | } |"
    done
} >"$BENCH_DIR/results.md"

echo
echo "Machine: $machine"
echo "$load; $runs runs; figures are median (min–max)"
echo
for r in "${rows[@]}"; do
    IFS='|' read -r figure value aim met gvalue gratio <<<"$r"
    printf '%s\n    Tavvik %s   aim %s   %s' "$figure" "$value" "$aim" "$met"
    [[ -n $gvalue ]] && printf '   gtick %s   ratio %s' "$gvalue" "${gratio:-n/a}"
    printf '\n'
done
echo
echo "Markdown table: $BENCH_DIR/results.md; logs: $logs"
