#!/usr/bin/env bash
# Installs what is missing, builds what the station runs (the CMake target mirn_run: mirn_ui, the
# programs it starts and the plug-ins, not the tests and benchmarks) and starts mirn_ui (on an X
# server of its own when there is no display: scripts/with_x_server.sh). Arguments go to mirn_ui.
#
# The build runs in a session of its own, so that SIGTERM, SIGINT or SIGHUP to this script (kill,
# timeout, a service manager, Ctrl+C) ends it whole, CMake, Ninja and the compilers included:
# the script passes the signal on to the build's session, waits for it to end, says so and then
# ends of the same signal.
#
# The station starts in the folder the script was started from, so that its arguments (a
# project, a settings file to read or to make) mean there what they mean to the user's shell:
# only the installing and the build run in the clone. $MIRN_BUILD_DIR, like scripts/build.sh
# reads it, is taken from the clone when it is relative.
set -euo pipefail
user_folder=$PWD
cd "$(dirname "$0")/.."
clone=$PWD
./scripts/deps.sh

build=""
stop_build() {
    trap - TERM INT HUP
    if [ -n "$build" ]; then
        kill -"$1" -- "-$build" 2> /dev/null || true
        wait "$build" 2> /dev/null || true
        echo "$0: the build was stopped by SIG$1; the station was not started" >&2
    fi
    kill -"$1" $$
}
for signal in TERM INT HUP; do
    # shellcheck disable=SC2064 # the signal's name is fixed here, at the trap's making
    trap "stop_build $signal" "$signal"
done
setsid ./scripts/build.sh --target mirn_run &
build=$!
# A trapped signal cuts the wait short and runs the trap, which does not come back.
wait "$build"
build=""
trap - TERM INT HUP

BUILD_DIR=${MIRN_BUILD_DIR:-build}
case "$BUILD_DIR" in
    /*) station="$BUILD_DIR/src/mirn_ui" ;;
    *) station="$clone/$BUILD_DIR/src/mirn_ui" ;;
esac
cd "$user_folder"
exec "$clone/scripts/with_x_server.sh" "$station" "$@"
