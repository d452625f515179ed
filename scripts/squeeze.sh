#!/usr/bin/env bash
# The squeeze run: every test of a built tree on few cores with many jobs, in random order, beside
# busy loops on the same cores, so that the tests that read another thread's or process's work a
# moment too early fail here, all in one run, instead of one by one on a busy machine.
#
#   scripts/squeeze.sh [--build DIR] [--cores N|LIST] [--jobs J] [--busy B] [--repeat N]
#                      [--keep-going] [--verbose] [-- ctest arguments]
#
#   --build DIR    the built tree (default build)
#   --cores N      the run and the busy loops on N of the cores this script may use (default 4);
#                  a list (0-3, 2,5,7) names the cores
#   --jobs J       ctest jobs (default 24)
#   --busy B       busy loops (default twice the cores this script may use, as nproc says)
#   --repeat N     runs, one after the other (default 1); stops at the first red one
#   --keep-going   goes on after a red run
#   --verbose      shows ctest's output as it comes, besides writing the run's log
#   -- ...         more ctest arguments (-R, -L, -E ...)
#
# Each run goes through scripts/ctest_isolated.sh (hermetic folders, an X server of its own; the
# folders of the failing tests are kept in <build>/failed_tests/) with --schedule-random and
# --output-on-failure, and writes its whole output to <build>/squeeze/ (the newest 10 logs stay).
# One line per run: passed and failed counts, wall time, the median and peak of the 1-minute load
# (/proc/loadavg, read every 2 s during the run), the failed tests, where their folders and the
# log are. Processes that the run leaves behind (its session outlives ctest by 30 s) make it red.
# Exit status 0 when every run was green.
#
# Interrupted (SIGINT, SIGTERM, SIGHUP), the script leaves nothing running: the run is a session
# of its own, whose processes get SIGTERM, then SIGKILL after 10 s. The busy loops die with the
# script whatever ends it (SIGKILL when their parent ends); after a SIGKILL of the script the run
# goes on to its own end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() { sed -n '5,17s/^# \{0,1\}//p' "$0"; }

build=build cores=4 jobs=24 busy=$((2 * $(nproc))) repeat=1 keep_going=0 verbose=0
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build | --cores | --jobs | --busy | --repeat)
            [ $# -ge 2 ] || { echo "squeeze.sh: $1 needs a value" >&2; exit 2; }
            case "$1" in
                --build) build=$2 ;;
                --cores) cores=$2 ;;
                --jobs) jobs=$2 ;;
                --busy) busy=$2 ;;
                --repeat) repeat=$2 ;;
            esac
            shift 2
            ;;
        --keep-going) keep_going=1; shift ;;
        --verbose) verbose=1; shift ;;
        -h | --help) usage; exit 0 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "squeeze.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
    esac
done
for value in "jobs=$jobs" "busy=$busy" "repeat=$repeat"; do
    [[ "${value#*=}" =~ ^[0-9]+$ ]] || { echo "squeeze.sh: --${value%%=*} wants a count, not ${value#*=}" >&2; exit 2; }
done
if [ "$jobs" -lt 1 ] || [ "$repeat" -lt 1 ]; then
    echo "squeeze.sh: --jobs and --repeat want at least 1" >&2
    exit 2
fi
[ -f "$build/CTestTestfile.cmake" ] || { echo "squeeze.sh: $build is no built tree (no CTestTestfile.cmake)" >&2; exit 2; }
build=$(realpath "$build")

# The cores: a count takes the last ones this script may use (the first ones take most
# interrupts), a list is taken as it stands.
if [[ "$cores" =~ ^[0-9]+$ ]]; then
    allowed=()
    list=$(taskset -pc $$)
    IFS=, read -r -a ranges <<< "${list##*: }"
    for range in "${ranges[@]}"; do
        if [[ "$range" == *-* ]]; then
            for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do allowed+=("$cpu"); done
        else
            allowed+=("$range")
        fi
    done
    if [ "$cores" -lt 1 ] || [ "$cores" -gt ${#allowed[@]} ]; then
        echo "squeeze.sh: --cores $cores, but this script may use ${#allowed[@]} cores (${list##*: })" >&2
        exit 2
    fi
    cpus=$(IFS=,; echo "${allowed[*]: -$cores}")
else
    cpus=$cores
    taskset -c "$cpus" true || { echo "squeeze.sh: --cores $cpus is no core list for taskset" >&2; exit 2; }
fi

# As the test command runs them.
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
export MIRN_FUZZ_SECONDS=${MIRN_FUZZ_SECONDS:-6}

busy_pids=()
run_pid=""
tail_pid=""

# Whether process $1 runs (a child that has ended stays a zombie until it is waited for).
running() {
    local stat
    read -r stat 2> /dev/null < "/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# The processes of session $1 that have not ended, one pid a line.
session_members() {
    ps -e -o pid=,sid=,stat= | awk -v sid="$1" '$2 == sid && $3 !~ /^Z/ { print $1 }'
}

start_busy_loops() {
    local i
    for ((i = 0; i < busy; ++i)); do
        taskset -c "$cpus" setpriv --pdeathsig KILL bash -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}

stop_busy_loops() {
    [ ${#busy_pids[@]} -ne 0 ] || return 0
    kill -KILL "${busy_pids[@]}" 2> /dev/null || true
    wait "${busy_pids[@]}" 2> /dev/null || true
    busy_pids=()
}

# Ends the run's session: SIGTERM to each of its processes (SIGINT would not do: a program started
# in the background of a script ignores it), SIGKILL to what is left of it after 10 s.
end_run() {
    [ -n "$run_pid" ] || return 0
    local pids
    pids=$(session_members "$run_pid")
    if [ -n "$pids" ]; then
        # shellcheck disable=SC2086
        kill -TERM $pids 2> /dev/null || true
        for _ in $(seq 50); do
            pids=$(session_members "$run_pid")
            [ -n "$pids" ] || break
            sleep 0.2
        done
        # shellcheck disable=SC2086
        [ -z "$pids" ] || kill -KILL $pids 2> /dev/null || true
    fi
    wait "$run_pid" 2> /dev/null || true
    run_pid=""
}

stop_all() {
    stop_busy_loops
    end_run
    if [ -n "$tail_pid" ]; then
        kill "$tail_pid" 2> /dev/null || true
        wait "$tail_pid" 2> /dev/null || true
        tail_pid=""
    fi
}
trap stop_all EXIT
for signal in INT TERM HUP; do
    # shellcheck disable=SC2064
    trap "echo 'squeeze.sh: stopped by SIG$signal' >&2; stop_all; trap - $signal EXIT; kill -$signal \$\$" "$signal"
done

logs=$build/squeeze
mkdir -p "$logs"
# The median and the peak of the samples in file $1 ("-" without any).
load_figures() {
    sort -g "$1" | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "- -"; exit }
        printf "%.1f %.1f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}

# One run; prints its line and returns 0 when it was green.
squeeze_once() {
    local number=$1 log samples start rc=0 left summary total failed passed line green=1
    log=$logs/$(date +%Y%m%d-%H%M%S)-$$-$number.log
    samples=$log.load
    : > "$samples"
    start=$SECONDS
    start_busy_loops
    # A session of its own: Ctrl-C on the terminal reaches this script (and its busy loops), which
    # ends the run whole; the run's cores, Xvfb and tests included.
    taskset -c "$cpus" setsid "$here/ctest_isolated.sh" --test-dir "$build" --output-on-failure \
        --schedule-random -j "$jobs" ${extra[@]+"${extra[@]}"} > "$log" 2>&1 < /dev/null &
    run_pid=$!
    if [ "$verbose" = 1 ]; then
        tail -n +1 -f --pid="$run_pid" "$log" &
        tail_pid=$!
    fi
    while running "$run_pid"; do
        read -r load _ < /proc/loadavg && echo "$load" >> "$samples"
        sleep 2
    done
    wait "$run_pid" || rc=$?
    stop_busy_loops
    # What the run left: its session's processes, given the time a killed station takes to end.
    local pids
    for _ in $(seq 150); do
        pids=$(session_members "$run_pid")
        [ -n "$pids" ] || break
        sleep 0.2
    done
    left=""
    if [ -n "$pids" ]; then
        left=$(ps -o pid=,args= -p "$(paste -sd, - <<< "$pids")" | cut -c1-120)
        # shellcheck disable=SC2086
        kill -KILL $pids 2> /dev/null || true
    fi
    run_pid=""
    if [ -n "$tail_pid" ]; then
        wait "$tail_pid" 2> /dev/null || true
        tail_pid=""
    fi
    local wall=$((SECONDS - start))

    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 || true)
    if [ -n "$summary" ]; then
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$summary")
        failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<< "$summary")
        passed=$((total - failed))
        line="$passed passed, $failed failed"
    else
        failed=""
        line="no ctest summary"
    fi
    read -r median peak <<< "$(load_figures "$samples")"
    line+=", $((wall / 60)) min $((wall % 60)) s, load median $median peak $peak"
    rm -f "$samples"
    [ "$rc" -eq 0 ] && [ "$failed" = 0 ] || green=0
    if [ "$green" = 0 ]; then
        local names kept
        # ctest's list: "<tab>  12 - Name (Failed)".
        names=$(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/p' "$log" |
            sed -nE 's/^[[:space:]]+[0-9]+ - (.+)$/\1/p' | paste -sd, - | sed 's/,/, /g')
        [ -z "$names" ] || line+="; failed: $names"
        grep -q '^ctest_isolated.sh: the tests wrote outside their own folders' "$log" &&
            line+="; the tests wrote outside their own folders"
        kept=$(sed -nE 's/^ctest_isolated.sh: the folders of the failing tests are kept in (.*):$/\1/p' "$log" | tail -n1)
        [ -z "$kept" ] || line+="; kept in $kept"
        line+="; exit status $rc"
    fi
    if [ -n "$left" ]; then
        green=0
        line+="; left behind (killed): $(awk '{ $1 = $1; print }' <<< "$left" | paste -sd';' -)"
    fi
    echo "squeeze run $number/$repeat: $line; log $log"
    [ "$green" = 1 ]
}

echo "squeeze.sh: $repeat run(s) of $build on cores $cpus, -j $jobs, beside $busy busy loops"
red=0 done_runs=0
for ((n = 1; n <= repeat; ++n)); do
    done_runs=$n
    if ! squeeze_once "$n"; then
        red=$((red + 1))
        [ "$keep_going" = 1 ] || break
    fi
done
find "$logs" -maxdepth 1 -name '*.log' -printf '%f\n' | sort | head -n -10 |
    while IFS= read -r old; do rm -f "${logs:?}/$old"; done
echo "squeeze.sh: $((done_runs - red)) of $done_runs run(s) green"
[ "$red" -eq 0 ]
