/*
 * Exercises the wrappers that serialise FFmpeg's open and codec calls. Two threads open a missing
 * file at once, and a callback counts how many are inside together; the decoder test checks that
 * lookups and opening still give FFmpeg's own results.
 */
#include "common/ffmpeg/ffmpeg_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace Mirn {
namespace {

TEST(FfmpegLock, OpensFromTwoThreadsRunOneAfterTheOther) {
    const std::string missing = TestUtil::make_temp_dir("ffmpeg") + "/missing.mp4";
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    // Starts at 1, which differs from the negative error expected, so a result that was never
    // stored is noticed.
    std::atomic<int> results[2] = {1, 1};
    const auto open = [&](int i) {
        AVFormatContext* context = nullptr;
        results[i] = locked_avformat_open_input(&context, missing.c_str(), nullptr, nullptr, [&] {
            const int now = ++inside;
            most = std::max(most.load(), now);
            // Stays inside for 50 ms, long enough for the other thread to enter too if the lock
            // did not hold it back.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            --inside;
        });
        if (context != nullptr) locked_avformat_close_input(&context);
    };
    std::thread a(open, 0), b(open, 1);
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
    // FFmpeg's own result comes back: no such file.
    EXPECT_EQ(results[0].load(), AVERROR(ENOENT));
    EXPECT_EQ(results[1].load(), AVERROR(ENOENT));
}

TEST(FfmpegLock, DecoderLookupsAndOpen) {
    const AVCodec* h264 = locked_avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(locked_avcodec_find_decoder_by_name("h264"), h264);
    EXPECT_EQ(locked_avcodec_find_decoder_by_name("no such decoder"), nullptr);
    AVCodecContext* context = avcodec_alloc_context3(h264);
    EXPECT_EQ(locked_avcodec_open2(context, h264, nullptr), 0);
    avcodec_free_context(&context);
}

}  // namespace
}  // namespace Mirn
