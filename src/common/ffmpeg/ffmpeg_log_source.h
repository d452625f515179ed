#pragma once
// FFmpeg's log lines told by the source they are about, so that their bound (LineBound: the
// first lines of a run, then a count a minute) holds per source. FFmpeg hands its log callback
// the context a line comes from, and a decoder opened with several threads hands one context per
// thread: its frame threads decode on copies of the codec context. A source of ours (a capture,
// a decoder) therefore gives each context it opens its FfmpegLogSource, which goes into the
// context's `opaque`, the field FFmpeg keeps for its user and copies into every thread's copy of
// the context. The field is only compared, never followed. A context that none of ours owns is
// told by the same field when its owner set one (GStreamer's libav elements name theirs there),
// else by the context itself, after FFmpeg's own parent link (AVClass::parent_log_context_offset).
// Any thread.

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;

namespace Mirn {

// The first lines of a run of one source's lines that are logged; the rest are counted.
inline constexpr int32_t kFfmpegFirstLines = 10;
// How often at most a source's count of lines left out is said (seconds).
inline constexpr double kFfmpegCountSeconds = 60.0;

class FfmpegLogSource {
public:
    FfmpegLogSource() = default;
    // Says the count of this source's lines left out since the last count, if there are any.
    // The contexts it owned must be freed by then.
    ~FfmpegLogSource();
    FfmpegLogSource(const FfmpegLogSource&) = delete;
    FfmpegLogSource& operator=(const FfmpegLogSource&) = delete;

    // Before the context is opened (avcodec_open2 makes the frame threads' copies).
    void own(AVCodecContext* context);
    void own(AVFormatContext* context);
};

// The source of a line from the pointer FFmpeg's log callback got (null for a line of no object).
const void* ffmpeg_line_source(void* context);

// Whether a formatted line of `context` at `now` (time_now_s) is logged; the counts that are due
// are logged here first.
bool ffmpeg_line_admitted(void* context, const std::string& line, double now);

}  // namespace Mirn
