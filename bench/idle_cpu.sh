#!/usr/bin/env bash
# CPU per wall second of a running mirn_ui, with no project and with a one-camera test-pattern
# project (bench/data/test_pattern.tproj), each on an X server of its own (Xvfb, 1920x1080,
# Mesa's software renderer). Settings and logs go to a temporary data folder.
#   bench/idle_cpu.sh [path/to/mirn_ui] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="${1:-$here/../build/src/mirn_ui}"
seconds="${2:-10}"
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

measure() {
    local label="$1"; shift
    local data; data="$(mktemp -d)"
    local display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    LOCALAPPDATA="$data" DISPLAY="$display" GALLIUM_DRIVER=llvmpipe "$ui" "$@" >"$data/out.txt" 2>&1 &
    local pid=$!
    sleep 6  # start-up and its settling frames
    local t0; t0=$(cpu_ticks "$pid")
    local w0; w0=$(date +%s.%N)
    sleep "$seconds"
    local t1; t1=$(cpu_ticks "$pid")
    local w1; w1=$(date +%s.%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
    local frames; frames=$(grep -ho 'Render loop ended after [0-9]* frames' "$data"/mirn/log_mirnvr_*.txt | grep -o '[0-9]*' || echo "?")
    printf '%-22s CPU per wall second %.3f  (%s frames in the whole run)\n' "$label" \
        "$(echo "($t1 - $t0) / $tick / ($w1 - $w0)" | bc -l)" "$frames"
    rm -rf "$data"
}

measure "no project"
measure "test-pattern project" --project "$here/data/test_pattern.tproj"
