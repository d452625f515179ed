#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. OpenGL tests need an X
# display: without one, the tests run under Xvfb with Mesa's llvmpipe (OpenGL 4.5 core).
# Extra arguments go to ctest (for example -L utils).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
BUILD_DIR=${MIRN_BUILD_DIR:-build}
JOBS=$(nproc)
export GALLIUM_DRIVER=llvmpipe
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
fi
exec ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
