#!/usr/bin/env bash
# CPU per wall second of a running mirn_ui: with no project, alone and beside busy processes on
# the same cores; and with a one-camera test-pattern project (bench/data/test_pattern.tproj)
# against a plain GL program drawing the same pattern at the station's frame rate
# (mirn_bench_idle_anchor). Every program runs on an X server of its own (Xvfb, 1920x1080,
# Mesa's software renderer), which picks a free display itself (-displayfd); settings and logs go
# to a temporary data folder. The script fails when a project does not load.
#   bench/idle_cpu.sh [path/to/mirn_ui] [seconds]
# Environment: CORES, the cores everything is pinned to (default 10,11); LOAD, the number of
# busy processes of the loaded run (default 2, one per core); ANCHOR, the anchor program (default
# beside mirn_ui's build folder).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="${1:-$here/../build/src/mirn_ui}"
seconds="${2:-10}"
cores="${CORES:-10,11}"
load="${LOAD:-2}"
anchor="${ANCHOR:-$(dirname "$ui")/../bench/mirn_bench_idle_anchor}"
# shellcheck source=station_lib.sh
source "$here/station_lib.sh"

# `load` busy processes on the cores, until stop_load.
start_load() {
    load_pids=()
    for _ in $(seq "$load"); do
        taskset -c "$cores" sh -c 'while :; do :; done' &
        load_pids+=("$!")
        pids+=("$!")
    done
}
stop_load() { for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }

echo "cores $cores, $seconds s measured after $settle s, machine load $(cut -d' ' -f1-3 /proc/loadavg)"
measure_ui "no project"
start_load
measure_ui "no project, $load busy processes beside"
stop_load
measure_ui "test-pattern project" --project "$here/data/test_pattern.tproj"
station="$result"
rate="$fps"

data="$work/anchor"
private_folders "$data"
start_x "$data"
env "${user_env[@]}" DISPLAY="$display" GALLIUM_DRIVER=llvmpipe taskset -c "$cores" "$anchor" --fps "$rate" --seconds $((settle + seconds + 2)) \
    >"$data/out.txt" 2>&1 &
apid=$!
pids+=("$apid")
plain=$(measure_pid "$apid")
wait "$apid" || { echo "idle_cpu: the anchor failed:" >&2; cat "$data/out.txt" >&2; exit 1; }
kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
printf '%-34s CPU per wall second %.3f  (at %.1f frames per second)\n' "plain GL program, same pattern" "$plain" "$rate"
printf '%-34s %.2f\n' "test pattern / plain GL program" "$(echo "$station / $plain" | bc -l)"
