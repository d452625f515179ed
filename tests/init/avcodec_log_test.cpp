// FFmpeg's lines through avcodec_log, as init_libraries routes them: errors at error level,
// warnings at warning level, more verbose levels and the two known warnings left out, each line
// cut at its line feed, prefixed with the object it comes from and written out without a raw
// control byte; each source's lines bounded as one (the first lines of a run, then a count),
// also those of a decoder's frame threads, which FFmpeg hands over as one context per thread.

#include "init/avcodec_log.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/ffmpeg/ffmpeg_log_source.h"
#include "graphics/log_capture.h"
#include "support/media_tools.h"
#include "support/test_support.h"
#include "utils/file.h"

namespace Mirn {
namespace {

// An FFmpeg object as av_log sees one: its first member is a pointer to its class.
struct FakeObject {
    const AVClass* avClass;
};
const char* fake_name(void*) { return "h264"; }
const AVClass kFakeClass = [] {
    AVClass c{};
    c.class_name = "AVCodecContext";
    c.item_name = fake_name;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();

// avcodec_log as FFmpeg's callback while it lives, the default callback after.
struct RoutedToTheLog {
    RoutedToTheLog() { av_log_set_callback(&avcodec_log); }
    ~RoutedToTheLog() { av_log_set_callback(&av_log_default_callback); }
};

TEST(AvcodecLog, LevelsPrefixesAndTheKnownLines) {
    TestUtil::CountingLogCapture log;
    {
        RoutedToTheLog routed;
        FakeObject decoder{&kFakeClass};
        av_log(&decoder, AV_LOG_ERROR, "error while decoding MB %d %d\nsecond line\n", 3, 4);
        av_log(&decoder, AV_LOG_WARNING, "concealing %d errors\n", 7);
        av_log(&decoder, AV_LOG_INFO, "an info line\n");
        av_log(&decoder, AV_LOG_VERBOSE, "a verbose line\n");
        av_log(nullptr, AV_LOG_WARNING, "new stream discovered after head already parsed\n");
        av_log(nullptr, AV_LOG_ERROR, "stream discovered after head already parsed\n");
        av_log(nullptr, AV_LOG_WARNING, "No accelerated colorspace conversion found from yuv420p to bgra.\n");
    }
    EXPECT_EQ(log.countErrors("error while decoding MB 3 4"), 1) << log.all();
    EXPECT_EQ(log.count("[h264 @ 0x"), 2) << log.all();  // the object's prefix
    EXPECT_EQ(log.count("second line"), 0) << log.all();
    EXPECT_EQ(log.countWarnings("concealing 7 errors"), 1) << log.all();
    EXPECT_EQ(log.count("an info line"), 0);
    EXPECT_EQ(log.count("a verbose line"), 0);
    EXPECT_EQ(log.count("new stream discovered"), 0) << log.all();
    EXPECT_EQ(log.countErrors("stream discovered after head already parsed"), 1) << log.all();
    EXPECT_EQ(log.count("No accelerated colorspace conversion"), 0) << log.all();
    EXPECT_EQ(log.count("avcodec_log()"), 3) << log.all();  // the records name the callback
}

TEST(AvcodecLog, ControlBytesAreWrittenOutAndTabsKept) {
    struct Case {
        const char* text;
        const char* logged;
    };
    TestUtil::CountingLogCapture log;
    RoutedToTheLog routed;
    for (const Case& c : std::initializer_list<Case>{
             {"title \x1b]2;PWN\x07 set", "title \\x1b]2;PWN\\x07 set"},
             {"a\tb\rc\x7f" "d", "a\tb\\rc\\x7fd"},
             {"C1 \xc2\x9b" "31m and bad \xff", "C1 \\x9b31m and bad \xef\xbf\xbd"}}) {
        SCOPED_TRACE(c.logged);
        av_log(nullptr, AV_LOG_ERROR, "%s\n", c.text);
        EXPECT_EQ(log.countErrors(c.logged), 1) << log.all();
    }
    EXPECT_EQ(TestUtil::raw_control_bytes(log.all()), 0u) << log.all();
}

// A Matroska file whose DocType is a terminal's title sequence: FFmpeg names it in a warning.
TEST(AvcodecLog, AFilesBytesInFfmpegsLinesReachTheLogWrittenOut) {
    const std::string path = TestUtil::make_temp_dir("doctype") + "title.mkv";
    ASSERT_TRUE(TestUtil::make_mkv_with_doc_type(path, "\x1b]2;PWN\x07"));
    TestUtil::CountingLogCapture log;
    {
        RoutedToTheLog routed;
        AVFormatContext* format = nullptr;
        ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
        avformat_close_input(&format);
    }
    EXPECT_EQ(log.countWarnings("Unknown EBML doctype '\\x1b]2;PWN\\x07'"), 1) << log.all();
    EXPECT_EQ(TestUtil::raw_control_bytes(log.all()), 0u) << log.all();
}

// Every context FFmpeg's lines came from, then the line to avcodec_log.
std::mutex g_contextsMutex;
std::set<void*> g_contexts;
void recording_log(void* context, int level, const char* format, va_list args) {
    if (level <= AV_LOG_WARNING) {
        std::lock_guard lock(g_contextsMutex);
        g_contexts.insert(context);
    }
    avcodec_log(context, level, format, args);
}

// Decodes all of an H.264 elementary stream with `threads` frame threads; the parser logs
// through the decoder's context as well.
void decode_h264(const std::vector<unsigned char>& bytes, int threads, FfmpegLogSource& source) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = threads;
    context->thread_type = FF_THREAD_FRAME;
    source.own(context);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(context, picture) >= 0) av_frame_unref(picture);
    };
    for (size_t at = 0; at < bytes.size();) {
        uint8_t* data = nullptr;
        int size = 0;
        const int used = av_parser_parse2(parser, context, &data, &size, bytes.data() + at, static_cast<int>(bytes.size() - at),
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        at += static_cast<size_t>(std::max(used, 1));
        if (size == 0) continue;
        packet->data = data;
        packet->size = size;
        avcodec_send_packet(context, packet);
        drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&picture);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
}

// A damaged stream decoded by 7 frame threads: FFmpeg hands its lines over from a context per
// thread, and they are one source's all the same: its first lines, and the rest as a count when
// the source ends.
TEST(AvcodecLog, ADecodersFrameThreadsAreOneSource) {
    const std::string path = TestUtil::make_temp_dir("damaged") + "damaged.h264";
    ASSERT_TRUE(TestUtil::make_damaged_h264(path, 20, 0.1));
    const std::vector<unsigned char> bytes = read_entire_file(path);
    TestUtil::CountingLogCapture log;
    {
        av_log_set_callback(&recording_log);
        auto source = std::make_unique<FfmpegLogSource>();
        decode_h264(bytes, 7, *source);
        source.reset();
        av_log_set_callback(&av_log_default_callback);
    }
    const std::string lines = log.all();
    {
        std::lock_guard lock(g_contextsMutex);
        ASSERT_GT(g_contexts.size(), 1u) << "the damage reached one thread only:\n" << lines;
    }
    // The count names the last line left out; the lines logged are the rest.
    EXPECT_EQ(log.count("[h264 @ 0x") - log.count("the last: [h264 @ 0x"), kFfmpegFirstLines) << lines;
    EXPECT_EQ(log.countWarnings("more lines of FFmpeg's were left out in"), 1) << lines;
}

}  // namespace
}  // namespace Mirn
