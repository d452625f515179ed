#pragma once
// The program's FFmpeg log callback, kept so that it can be set again. FFmpeg (5.1) has one
// callback for the process and no way to read it back, and a library loaded later may set its
// own: GStreamer's libav plug-in does when it is loaded, and every FFmpeg line would then go to
// GStreamer's debug log instead of ours. Whoever loads such a library restores ours afterwards.
// Any thread.

#include <cstdarg>

namespace Mirn {

using FfmpegLogCallback = void (*)(void* context, int level, const char* format, va_list args);

// av_log_set_callback, remembering the callback.
void set_ffmpeg_log_callback(FfmpegLogCallback callback);
// Sets the remembered callback again; nothing when none was set (a test, a tool).
void restore_ffmpeg_log_callback();

}  // namespace Mirn
