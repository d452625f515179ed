/*
 * Reduces the context of a log line to one source pointer, and lets a process-wide LineBound
 * decide by that pointer whether the line is logged. Counts of dropped lines come out either when
 * a later line is admitted or refused, or when the FfmpegLogSource they belong to is destroyed.
 * Both paths log only after the bound's mutex is released.
 */
#include "common/ffmpeg/ffmpeg_log_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <vector>

#include "utils/chrono.h"
#include "utils/line_bound.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace Mirn {

namespace {

// FFmpeg's threads may log until the process ends: the bound is never destroyed.
Mutex<LineBound>& ffmpeg_bound() {
    static auto* bound = new Mutex<LineBound>("ffmpeg_line_bound",
                                              LineBound::Config{256, kFfmpegFirstLines, kFfmpegCountSeconds});
    return *bound;
}

void say(const LineBound::Count& count) {
    MIRN_LOG_WARN("%lld more lines of FFmpeg's were left out in %.0f s (a run of lines shows its first %d), the last: %s",
                  static_cast<long long>(count.lines), count.seconds, kFfmpegFirstLines, count.last.c_str());
}

// An FFmpeg object that can log has a pointer to its AVClass as its first member, so the object's
// address can be read as a pointer to that pointer.
const AVClass* class_of(void* context) { return context == nullptr ? nullptr : *static_cast<const AVClass**>(context); }

}  // namespace

FfmpegLogSource::~FfmpegLogSource() {
    // The temporary lock ends with this statement, before say() logs.
    std::optional<LineBound::Count> count = ffmpeg_bound().lock()->end(this, time_now_s());
    if (count) say(*count);
}

void FfmpegLogSource::own(AVCodecContext* context) {
    if (context != nullptr) context->opaque = this;
}

void FfmpegLogSource::own(AVFormatContext* context) {
    if (context != nullptr) context->opaque = this;
}

const void* ffmpeg_line_source(void* context) {
    // Up FFmpeg's parent links, as its own line prefix reads them; a few steps at most.
    for (int step = 0; step < 4; ++step) {
        // The offset says where in the object its parent pointer lies; 0 means the class has none.
        // A parent that is null or has no class ends the walk at the child.
        const AVClass* avClass = class_of(context);
        if (avClass == nullptr || avClass->parent_log_context_offset == 0) break;
        void* parent = *reinterpret_cast<void**>(static_cast<uint8_t*>(context) + avClass->parent_log_context_offset);
        if (class_of(parent) == nullptr) break;
        context = parent;
    }
    const AVClass* avClass = class_of(context);
    // The class pointer's identity proves the struct type, which the cast needs. A context whose
    // `opaque` is null falls through and stands for itself.
    if (avClass == avcodec_get_class()) {
        if (void* owner = static_cast<AVCodecContext*>(context)->opaque) return owner;
    } else if (avClass == avformat_get_class()) {
        if (void* owner = static_cast<AVFormatContext*>(context)->opaque) return owner;
    }
    return context;
}

bool ffmpeg_line_admitted(void* context, const std::string& line, double now) {
    const void* source = ffmpeg_line_source(context);
    std::vector<LineBound::Count> due;
    const bool admitted = ffmpeg_bound().lock()->admit(source, now, line, due);
    for (const LineBound::Count& count : due) say(count);
    return admitted;
}

}  // namespace Mirn
