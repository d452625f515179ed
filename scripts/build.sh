#!/usr/bin/env bash
# Configures and builds Mirn into build/ (or $MIRN_BUILD_DIR). Everything, or with
# `--target <name>` first only that target and what it needs (scripts/run.sh builds mirn_run,
# the station and what it runs). The other arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${MIRN_BUILD_DIR:-build}
target=()
if [ "${1:-}" = --target ]; then
    target=(--target "$2")
    shift 2
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" "${target[@]}"
