#!/usr/bin/env bash
# Frames per second and CPU of mirn_ui at the settings a user starts with, on a few pinned cores,
# with the two projects an operator meets first: the one-camera test pattern
# (bench/data/test_pattern.tproj) and a 1080p30 H.264 file played by the FFmpeg source (a 30 s
# clip of ffmpeg's testsrc2 made here, looping), in the same stitched-video project. Several
# mirn_ui builds (before and after a change) take turns, RUNS rounds of both projects; each line
# gives the medians over the rounds of frames per second, CPU per wall second and CPU
# milliseconds per frame. Each run has an X server of its own (see station_lib.sh).
#   bench/station_frame_rate.sh path/to/mirn_ui [another/mirn_ui ...]
# Environment: CORES (default 0,1), RUNS (default 5), SECONDS_MEASURED (per run, after the
# settling time; default 10), SETTINGS (a mirn.conf to start from, e.g. one with msaa off).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[[ $# -ge 1 ]] || { sed -n '2,12p' "$0" >&2; exit 2; }
uis=("$@")
cores="${CORES:-0,1}"
runs="${RUNS:-5}"
seconds="${SECONDS_MEASURED:-10}"
settings_file="${SETTINGS:-}"
# shellcheck source=station_lib.sh
source "$here/station_lib.sh"

make_clip_project

echo "cores $cores, $runs rounds, $seconds s measured after $settle s, machine load $(cut -d' ' -f1-3 /proc/loadavg)"
results="$work/results.txt"
: >"$results"
for round in $(seq "$runs"); do
    for i in "${!uis[@]}"; do
        ui="${uis[$i]}"
        for project in test_pattern file_1080p30; do
            path="$here/data/test_pattern.tproj"
            [[ "$project" == file_1080p30 ]] && path="$file_project"
            measure_ui "round $round, build $((i + 1)), $project" --project "$path" >&2
            echo "$((i + 1)) $project $fps $result" >>"$results"
        done
    done
done
python3 - "$results" "${uis[@]}" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for i, ui in enumerate(sys.argv[2:], start=1):
    print(f"build {i}: {ui}")
    for project in ("test_pattern", "file_1080p30"):
        fps = [float(r[2]) for r in rows if r[0] == str(i) and r[1] == project]
        cpu = [float(r[3]) for r in rows if r[0] == str(i) and r[1] == project]
        per_frame = [1000.0 * c / f for c, f in zip(cpu, fps) if f > 0]
        print(f"  {project:14s} fps {statistics.median(fps):6.2f}  CPU per wall s {statistics.median(cpu):.3f}"
              f"  CPU ms per frame {statistics.median(per_frame):6.1f}  (fps of the runs: "
              + " ".join(f"{f:.1f}" for f in fps) + ")")
PY
