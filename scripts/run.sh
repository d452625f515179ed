#!/usr/bin/env bash
# Installs what is missing, builds what the station runs (the CMake target mirn_run: mirn_ui, the
# programs it starts and the plug-ins, not the tests and benchmarks) and starts mirn_ui (on an X
# server of its own when there is no display: scripts/with_x_server.sh). Arguments go to mirn_ui.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh --target mirn_run
BUILD_DIR=${MIRN_BUILD_DIR:-build}
exec ./scripts/with_x_server.sh "$BUILD_DIR/src/mirn_ui" "$@"
