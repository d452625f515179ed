/*
 * Turns FFmpeg's log callbacks into lines of the program's log. avcodec_log drops levels above
 * warning before any formatting, cuts the formatted text at its first line feed, then applies
 * avcodec_line_is_logged, the conversion to printable text and the per-source bound, in that
 * order. Lines that the filter rejects therefore never count towards the bound.
 */
#include "init/avcodec_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>

#include "common/ffmpeg/ffmpeg_log_source.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {
bool ends_with(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}
}  // namespace

bool avcodec_line_is_logged(int level, const std::string& line) {
    // FFmpeg's level numbers rise as severity falls (error 16, warning 24, info 32), so "greater"
    // means less important.
    if (level > AV_LOG_WARNING) return false;
    if (level <= AV_LOG_ERROR) return true;
    return !ends_with(line, "stream discovered after head already parsed") &&
           line.find("No accelerated colorspace conversion found") == std::string::npos;
}

void avcodec_log(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char text[2048];
    // Set to 1 on each call, so each line gets FFmpeg's prefix naming its source.
    int printPrefix = 1;
    av_log_format_line(context, level, format, args, text, sizeof text, &printPrefix);
    std::string line(text);
    const size_t feed = line.find('\n');
    if (feed != std::string::npos) line.resize(feed);
    if (!avcodec_line_is_logged(level, line)) return;
    line = printable_line_tabs_kept(line);
    if (!ffmpeg_line_admitted(context, line, time_now_s())) return;
    if (level <= AV_LOG_ERROR) {
        MIRN_LOG_ERROR("%s", line.c_str());
    } else {
        MIRN_LOG_WARN("%s", line.c_str());
    }
}

}  // namespace Mirn
