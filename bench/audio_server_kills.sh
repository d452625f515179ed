#!/usr/bin/env bash
# Kills the audio tests' PulseAudio server many times, as PulseServer::kill does, beside
# 2 x nproc busy loops, and counts how many losses the audio system reported and how many restarts
# it connected to within 5 s (tests/modules/audio/audio_system_test.cpp,
# AudioSystemOnPulse.DISABLED_EveryKillOfManyIsReportedAndReconnected). Not part of the suite.
#   bench/audio_server_kills.sh [kills] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
KILLS=${1:-100}
BUILD=${2:-build}
LOOPS=$((2 * $(nproc)))
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
for _ in $(seq "$LOOPS"); do
    sh -c 'while :; do :; done' &
    pids+=($!)
done
echo "$LOOPS busy loops, $KILLS kills"
MIRN_AUDIO_KILLS=$KILLS "$BUILD/tests/mirn_modules_audio_tests" --gtest_also_run_disabled_tests \
    --gtest_filter='AudioSystemOnPulse.DISABLED_EveryKillOfManyIsReportedAndReconnected'
