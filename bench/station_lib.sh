# The station's runs that the benchmark scripts share (sourced, not run): an X server of its own
# for each program (Xvfb, 1920x1080, Mesa's software renderer, -displayfd), private user folders
# for each program, the CPU of a process over a window after its settling time, the frame rate
# from the station's log, the 1080p30 H.264 clip and its project, and measure_ui, which runs
# mirn_ui with a project and checks that the project loaded.
# The sourcing script sets ui (mirn_ui), seconds and cores, and may set settings_file (a mirn.conf
# to start from); sourcing makes `work` (a temporary folder) and `pids` (the processes to end),
# both cleaned up on exit.
lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
settle=6  # start-up and its settling frames
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
now() { date +%s.%N; }

# Starts Xvfb on the display it chooses and sets `display` and `xvfb`.
start_x() {
    local file="$1/display"
    : >"$file"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 200); do
        [[ -s "$file" ]] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    if [[ ! -s "$file" ]]; then
        echo "${0##*/}: Xvfb did not start" >&2
        exit 1
    fi
    display=":$(head -n 1 "$file")"
}

# Folders of a user of its own under $1 (made here), as NAME=value words for env(1) in
# `user_env`: home, XDG folders, LOCALAPPDATA ($1 itself: the station's data is $1/mirn),
# ProgramData and the temporary folder. Nothing a program started with them writes reaches the
# real user's folders. Mesa's compiled shaders are kept in one cache for the whole script, so
# only a script's first runs compile them.
private_folders() {
    local root="$1"
    user_env=("HOME=$root/home" "XDG_DATA_HOME=$root/home/.local/share" "XDG_CONFIG_HOME=$root/home/.config"
        "XDG_CACHE_HOME=$root/home/.cache" "XDG_RUNTIME_DIR=$root/run" "LOCALAPPDATA=$root"
        "ProgramData=$root/programdata" "TMPDIR=$root/tmp" "TEMP=$root/tmp" "TMP=$root/tmp"
        "MESA_SHADER_CACHE_DIR=$work/mesa-shaders")
    mkdir -p "$root/home/.local/share" "$root/home/.config" "$root/home/.cache" "$root/run" \
        "$root/programdata" "$root/tmp"
    chmod 700 "$root/run"  # programs refuse a runtime folder that others may enter
}

# CPU and wall seconds of process $1 over `seconds`: window_cpu, window_wall, and the window's
# start and end (seconds since the epoch) in window_start and window_end.
measure_window() {
    local pid="$1" t0 t1
    t0=$(cpu_ticks "$pid"); window_start=$(now)
    sleep "$seconds"
    t1=$(cpu_ticks "$pid"); window_end=$(now)
    window_cpu=$(echo "($t1 - $t0) / $tick" | bc -l)
    window_wall=$(echo "$window_end - $window_start" | bc -l)
}

# CPU per wall second of process $1 over `seconds`, after the settling time.
measure_pid() {
    sleep "$settle"
    measure_window "$1"
    echo "$window_cpu / $window_wall" | bc -l
}

# Seconds from the first presented frame to the end of the render loop, and the frames of the
# loop, from a station log: "<frames> <seconds>".
frame_rate_of() {
    local log="$1"
    python3 - "$log" <<'EOF'
import re, sys, datetime
first = end = frames = None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    stamp = line[:24]
    if "First frame presented" in line:
        first = stamp
    m = re.search(r"Render loop ended after (\d+) frames", line)
    if m:
        end, frames = stamp, int(m.group(1))
if first is None or end is None:
    print("0 0")
else:
    parse = lambda s: datetime.datetime.strptime(s, "%Y-%m-%dT%H:%M:%S.%fZ")
    print(frames, (parse(end) - parse(first)).total_seconds())
EOF
}

# Frames that the station's frame-time monitor logged between $2 and $3 (seconds since the
# epoch) in log $1, and when the first frame was presented (seconds since the epoch, 0 when it
# was not): "<frames> <first>". The monitor logs, at the end of a frame, every frame whose time
# passes its threshold: with a threshold of 0, every frame.
frames_in_window() {
    python3 - "$@" <<'EOF'
import datetime, sys
path, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
utc = datetime.timezone.utc
stamp = lambda line: datetime.datetime.strptime(line[:24], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=utc).timestamp()
frames, first = 0, 0.0
for line in open(path, encoding="utf-8", errors="replace"):
    if "Frame time monitor overrun" in line:
        frames += start <= stamp(line) <= end
    elif "First frame presented" in line and not first:
        first = stamp(line)
print(frames, first)
EOF
}

# Starts mirn_ui with the arguments after the data folder ($1, made here) on an X server of its
# own, with private folders under it and the settings file `settings_file` when one is set; the
# process is `ui_pid`, its X server `xvfb`.
start_ui() {
    local data="$1"; shift
    mkdir -p "$data/mirn"
    # A settings file to start from (every field not in it keeps its default).
    if [[ -n "${settings_file:-}" ]]; then cp "$settings_file" "$data/mirn/mirn.conf"; fi
    private_folders "$data"
    start_x "$data"
    env "${user_env[@]}" DISPLAY="$display" GALLIUM_DRIVER=llvmpipe taskset -c "$cores" "$ui" "$@" \
        >"$data/out.txt" 2>&1 &
    ui_pid=$!
    pids+=("$ui_pid")
}

# The log of the station started on data folder $1, empty before it exists: its daily files
# (a run that passes midnight writes two) joined in date order into $1/log.txt.
ui_log_of() {
    local files=("$1"/mirn/log_mirnvr_*.txt)
    [[ -e "${files[0]}" ]] || return 0
    cat "${files[@]}" >"$1/log.txt"
    echo "$1/log.txt"
}

# Ends the station of start_ui (label $1, data folder $2) and its X server and sets `ui_log`;
# exits when the station wrote no log or, with a third argument, when its project did not load.
stop_ui() {
    local label="$1" data="$2"
    kill -TERM "$ui_pid" 2>/dev/null || true; wait "$ui_pid" 2>/dev/null || true
    kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
    ui_log=$(ui_log_of "$data")
    if [[ -z "$ui_log" ]]; then
        echo "${0##*/}: $label: mirn_ui wrote no log (see $data/out.txt)" >&2
        cat "$data/out.txt" >&2 || true
        exit 1
    fi
    if [[ $# -gt 2 ]]; then
        # A project was named: it must have loaded with its scenes.
        if grep -q "Failed to load project" "$ui_log" || ! grep -Eq "Loaded [1-9][0-9]* scenes from the project" "$ui_log"; then
            echo "${0##*/}: $label: the project did not load:" >&2
            grep -E "Failed|error" "$ui_log" >&2 || true
            exit 1
        fi
    fi
}

# A 30 s 1080p30 H.264 clip of ffmpeg's testsrc2 (it changes every frame: a picture that stays
# the same for 200 ms is shown as "No Signal"), `clip`, and `file_project`: the one-camera
# stitched-video project of the test pattern with the clip played, looping, by the FFmpeg source.
make_clip_project() {
    clip="$work/clip_1080p30.mp4"
    ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 30 \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 "$clip"
    file_project="$work/file_1080p30.tproj"
    sed "s|impl : \"encoder_test\";|impl : \"ffmpeg\";\n file : \"$clip\";|" "$lib_dir/data/test_pattern.tproj" >"$file_project"
    grep -q '"ffmpeg"' "$file_project" || { echo "${0##*/}: the file project was not made" >&2; exit 1; }
}

# Runs mirn_ui with the arguments after the label; prints the label, CPU per second and frame
# rate, and leaves the rate in `fps`.
measure_ui() {
    local label="$1"; shift
    local data; data=$(mktemp -d "$work/run.XXXXXX")
    start_ui "$data" "$@"
    local cpu; cpu=$(measure_pid "$ui_pid")
    if [[ $# -gt 0 ]]; then stop_ui "$label" "$data" project; else stop_ui "$label" "$data"; fi
    read -r frames span < <(frame_rate_of "$ui_log")
    fps=$(echo "if ($span > 0) $frames / $span else 0" | bc -l)
    printf '%-34s CPU per wall second %.3f  (%.1f frames per second)\n' "$label" "$cpu" "$fps"
    result="$cpu"
}
