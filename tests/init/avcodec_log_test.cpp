// FFmpeg's lines through avcodec_log, as init_libraries routes them: errors at error level,
// warnings at warning level, more verbose levels and the two known warnings left out, each line
// cut at its line feed and prefixed with the object it comes from; one object adds at most
// kAvcodecLinesPerSecond lines a second and the rest are counted and said once.

#include "init/avcodec_log.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <string>
#include <thread>

#include "graphics/log_capture.h"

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

TEST(AvcodecLog, LevelsPrefixesAndTheKnownLines) {
    av_log_set_callback(&avcodec_log);
    TestUtil::CountingLogCapture log;
    FakeObject decoder{&kFakeClass};
    av_log(&decoder, AV_LOG_ERROR, "error while decoding MB %d %d\nsecond line\n", 3, 4);
    av_log(&decoder, AV_LOG_WARNING, "concealing %d errors\n", 7);
    av_log(&decoder, AV_LOG_INFO, "an info line\n");
    av_log(&decoder, AV_LOG_VERBOSE, "a verbose line\n");
    av_log(nullptr, AV_LOG_WARNING, "new stream discovered after head already parsed\n");
    av_log(nullptr, AV_LOG_ERROR, "stream discovered after head already parsed\n");
    av_log(nullptr, AV_LOG_WARNING, "No accelerated colorspace conversion found from yuv420p to bgra.\n");
    av_log_set_callback(&av_log_default_callback);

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

TEST(AvcodecLog, OneObjectAddsABoundedNumberOfLinesASecond) {
    AvcodecLogBound bound;
    int a = 0, b = 0;
    int64_t untold = 0;
    const int objectA = 0, objectB = 0;
    // A damaged stream: 300 lines of one decoder within its first second, 5 of another's.
    for (int i = 0; i < 300; ++i) {
        a += bound.admit(&objectA, 100.0 + i * 0.003, untold) ? 1 : 0;
        EXPECT_EQ(untold, 0);
    }
    for (int i = 0; i < 5; ++i) b += bound.admit(&objectB, 100.5, untold) ? 1 : 0;
    EXPECT_EQ(a, kAvcodecLinesPerSecond);
    EXPECT_EQ(b, 5);
    // The next line of the first, in a later second: logged, and the lines left out are said.
    EXPECT_TRUE(bound.admit(&objectA, 101.2, untold));
    EXPECT_EQ(untold, 300 - kAvcodecLinesPerSecond);
    EXPECT_TRUE(bound.admit(&objectA, 101.3, untold));
    EXPECT_EQ(untold, 0);  // said once
}

TEST(AvcodecLog, TheLinesLeftOutAreCountedInTheLog) {
    av_log_set_callback(&avcodec_log);
    TestUtil::CountingLogCapture log;
    FakeObject decoder{&kFakeClass};
    for (int i = 0; i < 50; ++i) av_log(&decoder, AV_LOG_ERROR, "damaged line %d\n", i);
    // A second later (bounded by the machine's pace only through the window's length).
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    av_log(&decoder, AV_LOG_ERROR, "damaged line again\n");
    av_log_set_callback(&av_log_default_callback);
    EXPECT_LE(log.count("damaged line"), kAvcodecLinesPerSecond + 1) << log.all();
    EXPECT_EQ(log.count("damaged line again"), 1) << log.all();
    EXPECT_EQ(log.countWarnings("more lines of FFmpeg's were left out"), 1) << log.all();
    EXPECT_EQ(log.count("[h264 @ 0x"), kAvcodecLinesPerSecond + 2) << log.all();
}

}  // namespace
}  // namespace Mirn
