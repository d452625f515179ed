#!/usr/bin/env bash
# Installs what is missing, builds and starts mirn_ui (on an X server of its own when there is no
# display: scripts/with_x_server.sh). Arguments go to mirn_ui.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh
BUILD_DIR=${MIRN_BUILD_DIR:-build}
exec ./scripts/with_x_server.sh "$BUILD_DIR/src/mirn_ui" "$@"
