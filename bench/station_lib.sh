# The station's runs that the benchmark scripts share (sourced, not run): an X server of its own
# for each program (Xvfb, 1920x1080, Mesa's software renderer, -displayfd), CPU per wall second of
# a process after its settling time, the frame rate from the station's log, and measure_ui, which
# runs mirn_ui with a project and checks that the project loaded.
# The sourcing script sets ui (mirn_ui), seconds and cores, and may set settings_file (a mirn.conf
# to start from); sourcing makes `work` (a temporary folder) and `pids` (the processes to end),
# both cleaned up on exit.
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

# CPU per wall second of process $1 over `seconds`, after the settling time.
measure_pid() {
    local pid="$1" t0 t1 w0 w1
    sleep "$settle"
    t0=$(cpu_ticks "$pid"); w0=$(now)
    sleep "$seconds"
    t1=$(cpu_ticks "$pid"); w1=$(now)
    echo "($t1 - $t0) / $tick / ($w1 - $w0)" | bc -l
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

# Runs mirn_ui with the arguments after the label; prints the label, CPU per second and frame
# rate, and leaves the rate in `fps`.
measure_ui() {
    local label="$1"; shift
    local data="$work/$RANDOM"
    mkdir -p "$data/mirn"
    # A settings file to start from (every field not in it keeps its default).
    if [[ -n "${settings_file:-}" ]]; then cp "$settings_file" "$data/mirn/mirn.conf"; fi
    start_x "$data"
    LOCALAPPDATA="$data" DISPLAY="$display" GALLIUM_DRIVER=llvmpipe taskset -c "$cores" "$ui" "$@" >"$data/out.txt" 2>&1 &
    local pid=$!
    pids+=("$pid")
    local cpu; cpu=$(measure_pid "$pid")
    kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
    kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
    local log; log=$(ls "$data"/mirn/log_mirnvr_*.txt 2>/dev/null | head -n 1 || true)
    if [[ -z "$log" ]]; then
        echo "${0##*/}: $label: mirn_ui wrote no log (see $data/out.txt)" >&2
        cat "$data/out.txt" >&2 || true
        exit 1
    fi
    if [[ $# -gt 0 ]]; then
        # A project was named: it must have loaded with its scenes.
        if grep -q "Failed to load project" "$log" || ! grep -Eq "Loaded [1-9][0-9]* scenes from the project" "$log"; then
            echo "${0##*/}: $label: the project did not load:" >&2
            grep -E "Failed|error" "$log" >&2 || true
            exit 1
        fi
    fi
    read -r frames span < <(frame_rate_of "$log")
    fps=$(echo "if ($span > 0) $frames / $span else 0" | bc -l)
    printf '%-34s CPU per wall second %.3f  (%.1f frames per second)\n' "$label" "$cpu" "$fps"
    result="$cpu"
}

