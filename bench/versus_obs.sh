#!/usr/bin/env bash
# The station against OBS Studio, showing the same video on the same pinned cores: frames per
# second and CPU milliseconds per frame of mirn_ui at its default settings (4x MSAA) and of OBS
# Studio (Debian's obs-studio, installed here with apt-get when it is missing; the benchmark is
# skipped with the reason when it cannot be installed or does not start), in its default window
# and in a 1920x1080 one. Both play the same 30 s 1080p30 H.264 clip that ffmpeg makes here
# (testsrc2, which changes every frame), looping: the station's FFmpeg source in the one-camera
# stitched-video project filling its view (as bench/station_frame_rate.sh runs it), OBS's Media
# Source filling its 1920x1080 canvas, with the preview shown. Rounds take turns (station, OBS,
# station, OBS, ...); each run gets an X server of its own (Xvfb, 1920x1080, llvmpipe) and a
# user of its own (home, XDG folders: nothing touches the real user's), waits until the program
# shows its first frame, warms up, and measures a window: the frames drawn in it and the CPU
# time of the whole process (utime + stime of /proc/<pid>/stat) over it. Prints each run, then
# the medians and the ratios station / OBS (the median over the rounds of each round's ratio).
#   bench/versus_obs.sh [path/to/mirn_ui]
# Environment: CORES (taskset list, default 0,1), ROUNDS (default 5), WARMUP (seconds after the
# first frame, default 5), SECONDS_MEASURED (default 10), STATION_MSAA ("on", "off" or
# "on off"; default on, the station's default; empty: none), OBS_WINDOWS ("default", "1920x1080",
# both, the default, or empty: none), OBS_FPS (OBS's canvas frame rate, default 60).
#
# Frames counted. The station: its frame-time monitor (application settings, statistics) with a
# threshold of 0 ms logs every frame at its end with a time stamp; the lines inside the window
# are its frames. Nothing else in its settings changes; its console strip shows that line rather
# than the last message, at no cost that shows in its frame rate. OBS: obs-websocket 5 (shipped
# with Debian's obs-studio 29) GetStats, read at both ends of the window (bench/obs_stats.py):
# renderTotalFrames counts every tick of the canvas frame rate and renderSkippedFrames the ticks
# the render thread missed while still drawing, so the difference is the frames it drew; it
# draws the preview once in each of them, so that is also what a user sees redrawn. OBS starts
# on settings written for the run (no auto-configuration wizard; its version 29 has no shutdown
# check to skip, and a fresh folder no earlier session anyway), its websocket server asks for a
# password made for the run, and its update check of the streaming services is pointed at a
# closed local port.
#
# Frame-rate caps. OBS draws at most its canvas frame rate (30 by default), the station at most
# its display's refresh rate (Xvfb ignores the swap interval; 60 Hz where the display tells
# none): OBS's canvas is set to 60 frames per second (1920x1080 base and output), the station's
# cap. On llvmpipe with two cores neither comes near it, so both draw as fast as they can; a run
# within 10 % of its cap is flagged, since its frame rate then says nothing about its speed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ui="${1:-$here/../build/src/mirn_ui}"
cores="${CORES:-0,1}"
rounds="${ROUNDS:-5}"
warmup="${WARMUP:-5}"
seconds="${SECONDS_MEASURED:-10}"
read -r -a station_msaa <<<"${STATION_MSAA-on}"
read -r -a obs_windows <<<"${OBS_WINDOWS-default 1920x1080}"
obs_fps="${OBS_FPS:-60}"
[[ -x "$ui" ]] || { echo "${0##*/}: no mirn_ui at $ui" >&2; sed -n '2,19p' "$0" >&2; exit 2; }
# shellcheck source=station_lib.sh
source "$here/station_lib.sh"
ready_timeout=120  # seconds for a program to show its first frame on a loaded machine
scene="MirnBench"

skip() {
    echo "${0##*/}: skipped: $*"
    exit 0
}

# OBS Studio with its Media Source and obs-websocket; installed when missing and possible.
ensure_obs() {
    if ! command -v obs >/dev/null; then
        if [[ "$(id -u)" -ne 0 ]] || ! command -v apt-get >/dev/null; then
            skip "OBS Studio is not installed, and only root can install it (apt-get install obs-studio)"
        fi
        echo "installing obs-studio with apt-get"
        if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends obs-studio >"$work/apt.txt" 2>&1; then
            # A machine whose package lists are old or missing.
            apt-get update >>"$work/apt.txt" 2>&1 || true
            DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends obs-studio >>"$work/apt.txt" 2>&1 ||
                skip "apt-get could not install obs-studio: $(tail -n 1 "$work/apt.txt")"
        fi
    fi
    obs_version=$(obs --version 2>/dev/null) || skip "obs --version failed: OBS Studio does not run here"
    local plugin
    for plugin in obs-websocket obs-ffmpeg; do
        compgen -G "/usr/lib/*/obs-plugins/$plugin.so" >/dev/null || compgen -G "/usr/lib/obs-plugins/$plugin.so" >/dev/null ||
            skip "$obs_version has no $plugin plug-in"
    done
    command -v xdotool >/dev/null || skip "xdotool (scripts/deps.sh) is needed to find and size OBS's window"
}

# OBS's settings under config folder $1: the global settings (no first-run wizard, the
# websocket server with password $2), a profile with a 1920x1080 canvas at `obs_fps`, and a
# scene collection of one scene with the clip as a Media Source scaled to fill the canvas.
write_obs_config() {
    local dir="$1/obs-studio" password="$2" version
    mkdir -p "$dir/basic/profiles/$scene" "$dir/basic/scenes"
    # The version the settings were last written by, as OBS packs it (major << 24 | minor << 16 | patch):
    # with it and FirstRun, OBS starts straight into the scene.
    version=$(echo "$obs_version" | grep -Eo '[0-9]+\.[0-9]+\.[0-9]+' | head -n 1 | awk -F. '{ print $1 * 16777216 + $2 * 65536 + $3 }')
    cat >"$dir/global.ini" <<EOF
[General]
FirstRun=true
LastVersion=${version:-0}
EnableAutoUpdates=false

[Basic]
Profile=$scene
ProfileDir=$scene
SceneCollection=$scene
SceneCollectionFile=$scene

[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
AlertsEnabled=false
AuthRequired=true
ServerPassword=$password
EOF
    cat >"$dir/basic/profiles/$scene/basic.ini" <<EOF
[General]
Name=$scene

[Video]
BaseCX=1920
BaseCY=1080
OutputCX=1920
OutputCY=1080
FPSType=0
FPSCommon=$obs_fps
ScaleType=bicubic

[Output]
Mode=Simple
EOF
    python3 - "$dir/basic/scenes/$scene.json" "$scene" "$clip" <<'EOF'
import json, sys
path, scene, clip = sys.argv[1:]
item = {"name": "Clip", "id": 1, "visible": True, "locked": False, "rot": 0.0, "pos": {"x": 0.0, "y": 0.0},
        "scale": {"x": 1.0, "y": 1.0}, "align": 5, "bounds_type": 2, "bounds_align": 0,
        "bounds": {"x": 1920.0, "y": 1080.0}}  # scaled to fit the canvas
sources = [{"id": "scene", "versioned_id": "scene", "name": scene, "enabled": True,
            "settings": {"id_counter": 1, "custom_size": False, "items": [item]}},
           {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip", "enabled": True,
            "settings": {"is_local_file": True, "local_file": clip, "looping": True, "restart_on_activate": False,
                         "close_when_inactive": False, "hw_decode": False}}]
collection = {"name": scene, "current_scene": scene, "current_program_scene": scene,
              "scene_order": [{"name": scene}], "sources": sources, "groups": [], "transitions": [],
              "current_transition": "Fade", "transition_duration": 300, "quick_transitions": [], "modules": {}}
with open(path, "w", encoding="utf-8") as f:
    json.dump(collection, f, indent=1)
EOF
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
load_now() { cut -d' ' -f1 /proc/loadavg; }

# Prints a run's line and appends it to the results: key, label, frames, CPU and wall seconds.
record() {
    local key="$1" label="$2" frames="$3" cpu="$4" wall="$5" cap="$6" load
    load=$(load_now)
    local fps; fps=$(echo "$frames / $wall" | bc -l)
    local per_frame; per_frame=$(echo "if ($frames > 0) 1000 * $cpu / $frames else 0" | bc -l)
    local note=""
    if (($(echo "$fps > 0.9 * $cap" | bc -l))); then note="  (near its cap of $cap: not a measure of speed)"; fi
    printf '  %-40s %6.2f fps  %5.3f CPU s/s  %7.1f CPU ms/frame  %5d frames in %5.2f s  load %s%s\n' \
        "$label" "$fps" "$(echo "$cpu / $wall" | bc -l)" "$per_frame" "$frames" "$wall" "$load" "$note"
    echo "$round $key $fps $per_frame $load" >>"$results"
    [[ "$frames" -gt 0 ]] || { echo "${0##*/}: $label drew no frame in the window" >&2; exit 1; }
}

# One run of the station with MSAA $1 (on, off).
run_station() {
    local msaa="$1"
    local key="station" label="station (MSAA on, its default)"
    [[ "$msaa" == off ]] && { key="station-no-msaa"; label="station (msaa : false)"; }
    local data="$work/r${round}_$key"
    settings_file="$work/mirn_$msaa.conf"
    start_ui "$data" --project "$file_project"
    local waited=0
    until [[ -n "$(ui_log_of "$data")" ]] && grep -q "First frame presented" "$(ui_log_of "$data")"; do
        kill -0 "$ui_pid" 2>/dev/null || { stop_ui "$label" "$data" project; echo "${0##*/}: $label: mirn_ui ended early" >&2; exit 1; }
        ((waited++ < ready_timeout * 10)) || { echo "${0##*/}: $label: no first frame in $ready_timeout s" >&2; exit 1; }
        sleep 0.1
    done
    sleep "$warmup"
    measure_window "$ui_pid"
    stop_ui "$label" "$data" project
    local frames first
    read -r frames first < <(frames_in_window "$ui_log" "$window_start" "$window_end")
    (($(echo "$first > 0 && $first < $window_start" | bc -l))) ||
        { echo "${0##*/}: $label: the first frame is not in the log before the window" >&2; exit 1; }
    record "$key" "$label" "$frames" "$window_cpu" "$window_wall" 60
}

# One run of OBS in window $1 (default, 1920x1080).
run_obs() {
    local window="$1"
    local key="obs-$window" data="$work/r${round}_obs-$window"
    private_folders "$data"
    local password; password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    (umask 077 && echo "$password" >"$data/websocket_password")
    write_obs_config "$data/home/.config" "$password"
    local port; port=$(free_port)
    start_x "$data"
    (cd "$data" && exec env "${user_env[@]}" DISPLAY="$display" GALLIUM_DRIVER=llvmpipe \
        http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
        taskset -c "$cores" obs --multi --disable-updater --disable-missing-files-check \
        --collection "$scene" --profile "$scene" --scene "$scene" \
        --websocket_port "$port" --websocket_ipv4_only) >"$data/out.txt" 2>&1 &
    local pid=$!
    pids+=("$pid")
    # The websocket server starts once OBS has loaded its scene collection.
    local waited=0
    until "$here/obs_stats.py" "$port" "$data/websocket_password" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null || ((waited++ >= ready_timeout * 2)); then
            local why="OBS did not start on $display (see its output below)"
            if [[ "$round" -eq 1 && "$window" == "${obs_windows[0]}" ]]; then
                tail -n 20 "$data/out.txt"
                skip "$why"
            fi
            tail -n 20 "$data/out.txt" >&2
            echo "${0##*/}: round $round: $why" >&2
            exit 1
        fi
        sleep 0.5
    done
    local win="" size
    for _ in $(seq 100); do
        win=$(DISPLAY="$display" xdotool search --name "Profile: $scene" 2>/dev/null | head -n 1 || true)
        [[ -n "$win" ]] && break
        sleep 0.2
    done
    [[ -n "$win" ]] || { echo "${0##*/}: OBS's main window did not show" >&2; exit 1; }
    if [[ "$window" == 1920x1080 ]]; then DISPLAY="$display" xdotool windowsize "$win" 1920 1080; fi
    sleep "$warmup"
    size=$(DISPLAY="$display" xdotool getwindowgeometry --shell "$win" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w "x" h }')
    # The counters and the CPU time are read on one connection at both ends of the window.
    local frames cpu wall state
    read -r frames cpu wall _ state < <("$here/obs_stats.py" "$port" "$data/websocket_password" \
        --window "$seconds" --pid "$pid" --media Clip) || true
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
    [[ -n "$frames" ]] || { echo "${0##*/}: OBS's counters could not be read" >&2; exit 1; }
    [[ "$state" == OBS_MEDIA_STATE_PLAYING ]] ||
        { echo "${0##*/}: OBS's Media Source was not playing the clip ($state)" >&2; exit 1; }
    local label="OBS in its default window ($size)"
    [[ "$window" == 1920x1080 ]] && label="OBS at 1920x1080 ($size)"
    record "$key" "$label" "$frames" "$cpu" "$wall" "$obs_fps"
}

ensure_obs
make_clip_project
# The station's settings: its defaults, with the frame-time monitor logging every frame.
monitor='statistics : { frame_time_monitor : true; frame_time_monitor_threshold_ms : 0.0; };'
printf 'config : {\n    %s\n};\n' "$monitor" >"$work/mirn_on.conf"
printf 'config : {\n    %s\n    window : { msaa : false; };\n};\n' "$monitor" >"$work/mirn_off.conf"

results="$work/results.txt"
: >"$results"
echo "$obs_version; mirn_ui $ui"
echo "cores $cores, $rounds rounds, ${warmup} s warm-up after the first frame, $seconds s measured; OBS canvas 1920x1080 at $obs_fps fps"
echo "uptime: $(uptime)"
# A round: the stations and OBS's windows in turns (station, OBS, station, OBS, ...).
turns=$((${#station_msaa[@]} > ${#obs_windows[@]} ? ${#station_msaa[@]} : ${#obs_windows[@]}))
for round in $(seq "$rounds"); do
    echo "round $round"
    for i in $(seq 0 $((turns - 1))); do
        if [[ -n "${station_msaa[$i]:-}" ]]; then run_station "${station_msaa[$i]}"; fi
        if [[ -n "${obs_windows[$i]:-}" ]]; then run_obs "${obs_windows[$i]}"; fi
    done
done
echo "uptime: $(uptime)"
python3 - "$results" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
keys = list(dict.fromkeys(r[1] for r in rows))
names = {"station": "station (MSAA on)", "station-no-msaa": "station (msaa : false)",
         "obs-default": "OBS in its default window", "obs-1920x1080": "OBS at 1920x1080"}
by = {(r[0], r[1]): (float(r[2]), float(r[3])) for r in rows}
rounds = list(dict.fromkeys(r[0] for r in rows))
print("medians over the rounds")
for k in keys:
    fps = [by[(n, k)][0] for n in rounds if (n, k) in by]
    ms = [by[(n, k)][1] for n in rounds if (n, k) in by]
    print(f"  {names.get(k, k):28s} {statistics.median(fps):6.2f} fps  {statistics.median(ms):7.1f} CPU ms/frame"
          f"  (fps of the rounds: {' '.join(f'{f:.2f}' for f in fps)})")
print("station / OBS, median of the rounds' ratios (their range)")
for s in (k for k in keys if k.startswith("station")):
    for o in (k for k in keys if k.startswith("obs")):
        pairs = [(by[(n, s)], by[(n, o)]) for n in rounds if (n, s) in by and (n, o) in by]
        fps = [a[0] / b[0] for a, b in pairs]
        ms = [a[1] / b[1] for a, b in pairs]
        print(f"  {names[s]} / {names[o]}: frame rate {statistics.median(fps):.2f}x ({min(fps):.2f}..{max(fps):.2f}),"
              f" CPU per frame {statistics.median(ms):.2f}x ({min(ms):.2f}..{max(ms):.2f})")
EOF
