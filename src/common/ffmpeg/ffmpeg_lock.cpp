/*
 * All six wrappers take the same mutex, so a slow open or stream probe in one thread holds up the
 * look-ups and closes of the others. The exclusion covers only calls made through these wrappers.
 */
#include "common/ffmpeg/ffmpeg_lock.h"

#include <mutex>

#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

std::mutex& ffmpeg_mutex() {
    // Built on first use, which C++ makes thread-safe, so no order of static initialisation
    // matters.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

int locked_avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* format,
                               AVDictionary** options, const std::function<void()>& beforeOpen) {
    MIRN_ASSERT(beforeOpen);
    std::lock_guard lock(ffmpeg_mutex());
    // Runs once the lock is held; if it throws, the guard releases the lock and nothing is opened.
    beforeOpen();
    return avformat_open_input(context, url, format, options);
}

void locked_avformat_close_input(AVFormatContext** context) {
    std::lock_guard lock(ffmpeg_mutex());
    avformat_close_input(context);
}

int locked_avformat_find_stream_info(AVFormatContext* context, AVDictionary** options) {
    std::lock_guard lock(ffmpeg_mutex());
    return avformat_find_stream_info(context, options);
}

const AVCodec* locked_avcodec_find_decoder(AVCodecID id) {
    std::lock_guard lock(ffmpeg_mutex());
    return avcodec_find_decoder(id);
}

const AVCodec* locked_avcodec_find_decoder_by_name(const char* name) {
    std::lock_guard lock(ffmpeg_mutex());
    return avcodec_find_decoder_by_name(name);
}

int locked_avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    std::lock_guard lock(ffmpeg_mutex());
    return avcodec_open2(context, codec, options);
}

}  // namespace Mirn
