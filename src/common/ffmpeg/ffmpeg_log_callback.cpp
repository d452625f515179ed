/*
 * Keeps the last callback set in an atomic, so a restore on another thread can read it without a
 * data race.
 */
#include "common/ffmpeg/ffmpeg_log_callback.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>

namespace Mirn {

namespace {
std::atomic<FfmpegLogCallback> g_callback{nullptr};
}  // namespace

void set_ffmpeg_log_callback(FfmpegLogCallback callback) {
    g_callback = callback;
    av_log_set_callback(callback);
}

void restore_ffmpeg_log_callback() {
    if (FfmpegLogCallback callback = g_callback.load()) av_log_set_callback(callback);
}

}  // namespace Mirn
