#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. OpenGL tests need an X
# display: without one, the tests run under an Xvfb of their own with Mesa's llvmpipe (OpenGL 4.5
# core). No test may write into the user's folders or leave files in /tmp: the run fails naming
# them (scripts/ctest_isolated.sh).
# Extra arguments go to ctest (for example -L utils). The layer check of src/
# (scripts/check_layers.py, src/LAYERS) and the docs check (scripts/check_docs.py: the links and
# repository paths of README.md and docs/) run before anything is built, the check that the
# libraries link as a DAG (scripts/check_link_dag.py) right after the build.
#
# The entity and scene tests then run once more under AddressSanitizer, in a second build dir
# ($MIRN_ASAN_BUILD_DIR, default build-asan) that builds only their executables, unoptimised to
# keep the CI build short: the entity tree is edited in place beside the settings tree it points
# into, so a pointer left dangling by an edit shows there first. Only the libraries that hold and
# edit those trees (scene and entities, settings, the services with the undo history), the
# plug-in host and the tests are compiled with the sanitizer; the rest link as the first build
# made them. The plug-in SDK's tests run there too: plug-in images share values and messages and
# are unloaded while the others use what they made (the control pipeline's timing tests, the
# remote vehicle computer's among them, are left to the first pass). That build also makes a
# station folder of its own (mirn_ui and the programs it starts) and the test plug-ins of a few
# station cases of the first build, which then run that station (MIRN_TEST_STATION_DIR and
# MIRN_TEST_PLUGIN_DIR, tests/engine/mirn_ui_process.h): a plug-in's thread that logs through the
# host while the station quits, a project opened, a plug-in's host-call tables. MIRN_SKIP_ASAN=1
# leaves that pass out.
#
# The benchmarks are built too, and each is started once in a short form (ctest label bench,
# bench/start_briefly.py): nothing is timed, but one that no longer compiles or starts fails the
# run. MIRN_BUILD_BENCH=OFF leaves them out for a quicker local run; CI never sets it.
# MIRN_WERROR=ON (.ci/run sets it) makes every compiler warning an error, in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's wall time, so that a slow build and slow tests can be told apart in a CI log.
phase_start=$SECONDS
phase_done() {
    echo "test.sh: $1 took $(((SECONDS - phase_start) / 60)) min $(((SECONDS - phase_start) % 60)) s"
    phase_start=$SECONDS
}

# The two builds and the tests' own files take about 12 GB; a disk that fills midway shows as a
# compiler's "No space left on device" or a linker's bus error far from the cause, so say it first.
free_gb=$(df -P -BG . | awk 'NR == 2 { sub("G", "", $4); print $4 }')
echo "test.sh: ${free_gb} GB free on the file system of $(pwd)"
if [ "${free_gb:-0}" -lt 12 ]; then
    echo "test.sh: warning: the build and its tests take about 12 GB, and only ${free_gb} GB are free" >&2
fi

./scripts/deps.sh
python3 scripts/check_layers.py
python3 scripts/check_docs.py
phase_done "installing and checking"
./scripts/build.sh -DMIRN_BUILD_BENCH="${MIRN_BUILD_BENCH:-ON}" -DMIRN_WERROR="${MIRN_WERROR:-OFF}"
BUILD_DIR=${MIRN_BUILD_DIR:-build}
python3 scripts/check_link_dag.py "$BUILD_DIR"
phase_done "the build"
# Twice as many jobs as cores, so that the cores stay busy while tests wait on a peer, a frame
# or a timer (a test that starts a station counts as two jobs), and at least six: on two cores
# the waits are most of the suite's time (four jobs took 17 min there, six 14.5 min).
JOBS=$((2 * $(nproc)))
[ "$JOBS" -ge 6 ] || JOBS=6
export GALLIUM_DRIVER=llvmpipe
# Each fuzz target runs a short bounded time here (the per-target times of tests/CMakeLists.txt
# apply to ctest runs of their own, and fuzz/README.md has the longer runs).
export MIRN_FUZZ_SECONDS=${MIRN_FUZZ_SECONDS:-6}

# ctest under an X server of its own when there is no display, with HOME, the XDG folders and the
# temporary folder pointed into a new empty folder; it fails when a test wrote into the user's
# folders or left files in /tmp (scripts/ctest_isolated.sh).
run_ctest() {
    ./scripts/ctest_isolated.sh "$@"
}

run_ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
phase_done "the tests"

if [ "${MIRN_SKIP_ASAN:-0}" != 1 ]; then
    ASAN_DIR=${MIRN_ASAN_BUILD_DIR:-build-asan}
    cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRN_SANITIZE=address \
        -DMIRN_BUILD_BENCH=OFF -DMIRN_WERROR="${MIRN_WERROR:-OFF}" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" -DMIRN_PREBUILT_DIR="$(realpath "$BUILD_DIR")" \
        "-DMIRN_BUILT_LIBRARIES=mirn_scene;mirn_config;mirn_services;mirn_plugin_sdk;mirn_plugin_manager"
    # mirn_test_station: the station folder of that build (mirn_ui and the programs it starts), and
    # the test plug-ins of the station cases below.
    cmake --build "$ASAN_DIR" --target mirn_entity_tests mirn_scene_tests mirn_plugin_sdk_tests \
        mirn_test_station test_fault_later test_host_tables test_host_calls
    phase_done "the AddressSanitizer build"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
        run_ctest --test-dir "$ASAN_DIR" --output-on-failure -j "$JOBS" -L '^(entity|scene|plugin_sdk)$' \
        -E '^(McpControlLoop|McpOperatorPort|McpRemoteVehicleComputer)(\.|$)'
    # Then a few of the first build's station cases run that station and its test plug-ins: an
    # orderly quit while a plug-in's thread logs on through the host, a project opened and its
    # settings file taken over, and a plug-in's tables of valid and invalid host calls. No leak
    # check (Mesa and the X libraries keep what they allocated to the end), and no abort on a
    # report, which the station's crash handler would take for a crash of its own: the report ends
    # the station with the sanitizer's exit status, and the harness fails the case on the report.
    station_cases='^(MirnUiCrashReports\.APluginThreadThatLogsOnAfterTheQuitLeavesItAQuit'
    station_cases+='|MirnUi\.OpensARelativeProjectAndTakesOverAnEditedSettingsFile'
    station_cases+='|MirnUi\.APluginsHostCallTablesPassAndItsImmediateDrawingShowsInTheWindow)$'
    asan_dir=$(realpath "$ASAN_DIR")
    MIRN_TEST_STATION_DIR="$asan_dir/tests/station" MIRN_TEST_PLUGIN_DIR="$asan_dir/test_plugins" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:abort_on_error=0" \
        run_ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --no-tests=error -R "$station_cases"
    phase_done "the AddressSanitizer tests"
fi
