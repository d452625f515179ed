#!/usr/bin/env bash
# Installs what is missing, builds and starts mirn_ui (under Xvfb when there is no display).
# Arguments go to mirn_ui.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
BUILD_DIR=${MIRN_BUILD_DIR:-build}
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/src/mirn_ui" "$@"
fi
exec "$BUILD_DIR/src/mirn_ui" "$@"
