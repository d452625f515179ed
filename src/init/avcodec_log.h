#pragma once
// FFmpeg's own lines in the program's log: the callback that init_libraries gives
// av_log_set_callback (with the level set to warnings), so that nothing of FFmpeg's reaches
// standard error. Errors are logged at error level, warnings at warning level; two warnings
// every file open or colour conversion repeats are left out. One FFmpeg object (a decoder, a
// demuxer: the context a line comes from) adds at most kAvcodecLinesPerSecond lines a second;
// the lines past that are counted, and the count is said once, with the next line of that
// object in a later second. A damaged stream then costs the log a few lines a second, not
// hundreds. Any thread (FFmpeg calls it from its decode and demux threads).

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Mirn {

inline constexpr int32_t kAvcodecLinesPerSecond = 10;

// The FFmpeg log callback (context, level, printf format, its arguments).
void avcodec_log(void* context, int level, const char* format, va_list args);

// Whether a formatted FFmpeg line of this level reaches the log (before the bound): levels up
// to warnings, without the two known warnings.
bool avcodec_line_is_logged(int level, const std::string& line);

// The per-object bound, kept apart for its tests: whether a line of `source` at `now` (seconds)
// may be logged; `untold` gets the count of lines left out since the last one that was, to be
// said now (0 when there is nothing to say). Holds at most a few hundred sources.
class AvcodecLogBound {
public:
    bool admit(const void* source, double now, int64_t& untold);

private:
    struct Entry {
        const void* source = nullptr;
        double windowStart = 0.0;
        int32_t lines = 0;
        int64_t leftOut = 0;
    };
    static constexpr size_t kSources = 256;
    Entry entries_[kSources];
};

}  // namespace Mirn
