// SRT reception end to end on 127.0.0.1: gst-launch-1.0 sends H.264 in MPEG-TS through srtsink,
// the SRT preset pipeline receives, decodes and delivers frames, and the element's statistics
// are read; a wrong passphrase delivers nothing, is reported and never logged.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "modules/gstreamer/gstreamer_src_pipeline.h"
#include "sink_test_support.h"
#include "support/test_support.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::wait_for;
using Config::SrtConnectionMode;
using Config::SrtKeyLength;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// gst-launch-1.0 sending 30 s of live H.264 in MPEG-TS to or from `port`: parameter sets with
// every key frame (the receiver joins mid-stream) and seven transport packets per SRT message
// (larger messages do not pass SRT's live mode).
std::unique_ptr<TestUtil::ChildProcess> start_sender(const std::string& mode, int port, const std::string& passphrase,
                                                     const std::string& logName) {
    std::vector<std::string> argv = {
        "gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "num-buffers=900", "!",
        "video/x-raw,format=I420,width=320,height=240,framerate=30/1", "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast",
        "key-int-max=10", "!", "h264parse", "config-interval=-1", "!", "mpegtsmux", "alignment=7", "!", "srtsink",
        "uri=srt://127.0.0.1:" + std::to_string(port), "mode=" + mode, "latency=50"};
    if (mode == "listener") {
        // A listener binds its local address and port, not the URI's.
        argv.push_back("localaddress=127.0.0.1");
        argv.push_back("localport=" + std::to_string(port));
    }
    if (!passphrase.empty()) {
        argv.push_back("pbkeylen=16");
        argv.push_back("passphrase=" + passphrase);  // one argument: blanks stay in the value
    }
    auto child = std::make_unique<TestUtil::ChildProcess>(argv, TestUtil::make_temp_dir("srt") + "/" + logName);
    EXPECT_TRUE(child->started());
    return child;
}

// The SRT preset of a stream with software decoding into I420.
std::string srt_preset(SrtConnectionMode mode, int port, SrtKeyLength keyLength, const std::string& key) {
    Config::PanoramaVideoStreamCaptureVideoGstreamer gst;
    gst.use_nvdec = false;
    gst.use_sync = false;
    Config::SrtSettings& srt = gst.gui_settings.typeData.srt;
    srt.connection_mode = mode;
    srt.server_uri = "127.0.0.1:" + std::to_string(port);
    srt.local_address = "127.0.0.1";
    srt.listen_port = port;
    srt.key_length = keyLength;
    srt.key = key;
    EXPECT_TRUE(build_srt_pipeline(gst, 0));
    return gst.pipeline;
}

GstreamerPipelineSetup setup_for(const std::string& text, MirnVideoSinkTarget* target) {
    GstreamerPipelineSetup setup;
    setup.text = text;
    setup.target = target;
    setup.width = kWidth;
    setup.height = kHeight;
    setup.format = VideoCaptureFormat::yuv;
    return setup;
}

TEST(SrtReception, CallerReceivesDecodesAndReadsStatistics) {
    TestUtil::ThreadSafeLogCapture log;
    const int port = TestUtil::free_udp_port();
    ASSERT_GT(port, 0);
    const std::string passphrase = "correct horse battery";  // blanks: one value all the same
    auto sender = start_sender("listener", port, passphrase, "sender.log");
    std::this_thread::sleep_for(500ms);  // the listener binds

    TestUtil::CpuTransfer transfer(VideoCaptureFormat::yuv, kWidth, kHeight);
    TestUtil::RecordingTarget target;
    target.transfer = &transfer;
    GstreamerSrcPipeline pipeline(
        setup_for(srt_preset(SrtConnectionMode::caller, port, SrtKeyLength::length16, passphrase), &target));
    EXPECT_TRUE(wait_for([&] { return transfer.submitted() >= 5; }, 90s)) << log.all();
    EXPECT_TRUE(target.changes().empty());  // decoded at the stream size in I420
    EXPECT_TRUE(wait_for(
        [&] {
            const SrtStatistics stats = pipeline.srtStatistics();
            return stats.receiverAbsent == 0 && stats.packetsReceived > 0 && stats.bytesReceived > 0;
        },
        30s));
    const SrtStatistics stats = pipeline.srtStatistics();
    EXPECT_GT(stats.negotiatedLatencyMs, 0);
    EXPECT_GE(stats.rttMs, 0.0);
    EXPECT_TRUE(pipeline.lastError().empty()) << pipeline.lastError();
    EXPECT_FALSE(log.contains("horse")) << log.all();
}

TEST(SrtReception, ListenerReportsTheCallersStatistics) {
    const int port = TestUtil::free_udp_port();
    ASSERT_GT(port, 0);
    TestUtil::CpuTransfer transfer(VideoCaptureFormat::yuv, kWidth, kHeight);
    TestUtil::RecordingTarget target;
    target.transfer = &transfer;
    GstreamerSrcPipeline pipeline(
        setup_for(srt_preset(SrtConnectionMode::listener, port, SrtKeyLength::no_key, ""), &target));
    // A listener waits in PAUSED for its caller.
    ASSERT_TRUE(wait_for([&] { return pipeline.state() != "NULL"; }, 30s));
    auto sender = start_sender("caller", port, "", "sender.log");
    EXPECT_TRUE(wait_for([&] { return transfer.submitted() >= 5; }, 90s));
    EXPECT_TRUE(wait_for([&] { return pipeline.srtStatistics().packetsReceived > 0; }, 30s));
    EXPECT_EQ(pipeline.srtStatistics().receiverAbsent, 0);
}

TEST(SrtReception, WrongPassphraseDeliversNothingAndIsReported) {
    TestUtil::ThreadSafeLogCapture log;
    const int port = TestUtil::free_udp_port();
    ASSERT_GT(port, 0);
    auto sender = start_sender("listener", port, "the right passphrase", "sender.log");
    std::this_thread::sleep_for(500ms);

    TestUtil::CpuTransfer transfer(VideoCaptureFormat::yuv, kWidth, kHeight);
    TestUtil::RecordingTarget target;
    target.transfer = &transfer;
    auto pipeline = std::make_unique<GstreamerSrcPipeline>(
        setup_for(srt_preset(SrtConnectionMode::caller, port, SrtKeyLength::length16, "a wrong passphrase"), &target));
    // The connection is refused: SRT reports it on the element and no frame arrives.
    EXPECT_TRUE(wait_for([&] { return log.contains("Incorrect passphrase"); }, 60s)) << log.all();
    EXPECT_TRUE(log.contains("GStreamer warning from element srtsrc"));
    EXPECT_EQ(transfer.submitted(), 0);
    EXPECT_EQ(pipeline->srtStatistics().packetsReceived, 0);
    const auto start = std::chrono::steady_clock::now();
    pipeline.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(log.contains("right passphrase"));
    EXPECT_FALSE(log.contains("wrong passphrase"));
}

}  // namespace
}  // namespace Mirn
