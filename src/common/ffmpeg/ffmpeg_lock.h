#pragma once
// FFmpeg's open, close and look-up functions under one process-wide lock: they touch global
// state of the library (codec and format registries, network initialisation) that concurrent
// callers from several capture and decoder threads must not race on. Each wrapper holds the
// lock for exactly one FFmpeg call and returns FFmpeg's result unchanged. Any thread; never call
// one from inside the open wrapper's callable (the lock is not recursive).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <functional>

namespace Mirn {

// Runs `beforeOpen` under the lock (a source arms its open deadline there, so waiting for the
// lock does not count against it), then avformat_open_input. An empty callable is our bug.
int locked_avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* format,
                               AVDictionary** options, const std::function<void()>& beforeOpen);
void locked_avformat_close_input(AVFormatContext** context);
int locked_avformat_find_stream_info(AVFormatContext* context, AVDictionary** options);
const AVCodec* locked_avcodec_find_decoder(AVCodecID id);
const AVCodec* locked_avcodec_find_decoder_by_name(const char* name);
int locked_avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);

}  // namespace Mirn
