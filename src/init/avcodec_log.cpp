#include "init/avcodec_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {
bool ends_with(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}
}  // namespace

bool avcodec_line_is_logged(int level, const std::string& line) {
    if (level > AV_LOG_WARNING) return false;
    if (level <= AV_LOG_ERROR) return true;
    return !ends_with(line, "stream discovered after head already parsed") &&
           line.find("No accelerated colorspace conversion found") == std::string::npos;
}

bool AvcodecLogBound::admit(const void* source, double now, int64_t& untold) {
    untold = 0;
    // The source's entry, else the one whose window opened longest ago (a source long gone).
    Entry* entry = nullptr;
    Entry* spare = nullptr;
    for (Entry& e : entries_) {
        if (e.source == source) {
            entry = &e;
            break;
        }
        if (spare == nullptr || e.windowStart < spare->windowStart) spare = &e;
    }
    if (entry == nullptr) {
        entry = spare;
        *entry = Entry{source, now, 0, 0};
    }
    if (now - entry->windowStart >= 1.0) {
        untold = entry->leftOut;
        entry->windowStart = now;
        entry->lines = 0;
        entry->leftOut = 0;
    }
    if (entry->lines >= kAvcodecLinesPerSecond) {
        ++entry->leftOut;
        return false;
    }
    ++entry->lines;
    return true;
}

void avcodec_log(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char text[2048];
    int printPrefix = 1;
    av_log_format_line(context, level, format, args, text, sizeof text, &printPrefix);
    std::string line(text);
    const size_t feed = line.find('\n');
    if (feed != std::string::npos) line.resize(feed);
    if (!avcodec_line_is_logged(level, line)) return;

    static std::mutex mutex;
    static AvcodecLogBound bound;
    int64_t untold = 0;
    bool admitted = false;
    {
        std::lock_guard lock(mutex);
        admitted = bound.admit(context, time_now_s(), untold);
    }
    if (untold > 0) {
        // The prefix names the object ("[h264 @ 0x55d0c8a0c0]"), as its lines do.
        const size_t close = line.find("] ");
        const std::string who = line[0] == '[' && close != std::string::npos ? line.substr(0, close + 1) : "FFmpeg";
        MIRN_LOG_WARN("%s: %lld more lines of FFmpeg's were left out (more than %d a second)", who.c_str(),
                      static_cast<long long>(untold), kAvcodecLinesPerSecond);
    }
    if (!admitted) return;
    if (level <= AV_LOG_ERROR) {
        MIRN_LOG_ERROR("%s", line.c_str());
    } else {
        MIRN_LOG_WARN("%s", line.c_str());
    }
}

}  // namespace Mirn
