// SRT reception end to end on 127.0.0.1: gst-launch-1.0 sends H.264 in MPEG-TS through srtsink,
// the SRT preset pipeline receives, decodes and delivers frames, and the element's statistics
// are read; a wrong passphrase delivers nothing, is reported and never logged.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "generated_settings/panorama_video_settings.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "modules/gstreamer/gstreamer_src_pipeline.h"
#include "sink_test_support.h"
#include "srt_sender.h"
#include "support/test_support.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::wait_for;
using Config::SrtConnectionMode;
using Config::SrtKeyLength;

// Runs real pipelines against a gst-launch-1.0 child process over loopback, polling with time
// limits instead of sleeping for fixed times. srt_preset turns settings into pipeline text,
// setup_for joins that text to a target and the sender's frame size, and the CpuTransfer behind
// the target counts the frames that get through. Transfer and target are declared before the
// pipeline, so the pipeline that delivers to them is destroyed first. Whichever side listens has
// to be bound before the other side calls.
constexpr int32_t kWidth = TestUtil::kSrtSenderWidth;
constexpr int32_t kHeight = TestUtil::kSrtSenderHeight;
using TestUtil::start_srt_sender;

// The SRT preset of a stream with software decoding into I420.
std::string srt_preset(SrtConnectionMode mode, int port, SrtKeyLength keyLength, const std::string& key) {
    Config::PanoramaVideoStreamCaptureVideoGstreamer gst;
    gst.use_nvdec = false;
    gst.use_sync = false;
    Config::SrtSettings& srt = gst.gui_settings.typeData.srt;
    srt.connection_mode = mode;
    // The remote address and the local pair get the same port, as the mode decides which of them
    // is used: a caller dials server_uri, a listener binds local_address and listen_port.
    srt.server_uri = "127.0.0.1:" + std::to_string(port);
    srt.local_address = "127.0.0.1";
    srt.listen_port = port;
    srt.key_length = keyLength;
    srt.key = key;
    // Writes the text into gst.pipeline, so it has to come after all the settings above.
    EXPECT_TRUE(build_srt_pipeline(gst, 0));
    return gst.pipeline;
}

// The target is kept as a plain pointer and must outlive the pipeline made from this setup.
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
    // The sender listens here and is returned once its port is bound, so the pipeline can call it
    // straight away.
    auto sender = start_srt_sender("listener", port, passphrase, "sender.log");

    TestUtil::CpuTransfer transfer(VideoCaptureFormat::yuv, kWidth, kHeight);
    TestUtil::RecordingTarget target;
    target.transfer = &transfer;
    GstreamerSrcPipeline pipeline(
        setup_for(srt_preset(SrtConnectionMode::caller, port, SrtKeyLength::length16, passphrase), &target));
    // 90 s is a ceiling for slow machines, not a delay: the wait ends with the fifth frame.
    EXPECT_TRUE(wait_for([&] { return transfer.submitted() >= 5; }, 90s)) << log.all();
    EXPECT_TRUE(target.changes().empty());  // decoded at the stream size in I420
    EXPECT_TRUE(wait_for(
        [&] {
            // All three conditions read one snapshot, so the counters belong to the same reading
            // that reports the block as present.
            const SrtStatistics stats = pipeline.srtStatistics();
            return stats.receiverAbsent == 0 && stats.packetsReceived > 0 && stats.bytesReceived > 0;
        },
        30s));
    const SrtStatistics stats = pipeline.srtStatistics();
    EXPECT_GT(stats.negotiatedLatencyMs, 0);
    EXPECT_GE(stats.rttMs, 0.0);
    EXPECT_TRUE(pipeline.lastError().empty()) << pipeline.lastError();
    // Searching for one word from the middle of the passphrase also catches a line that shows only
    // part of it.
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
    // A listener waits in PAUSED for its caller, once its socket is bound.
    ASSERT_TRUE(wait_for([&] { return pipeline.state() != "NULL"; }, 30s));
    // SRT runs over UDP, so the bound socket shows up in the kernel's UDP table. Without this wait
    // the sender could call too early and be refused.
    ASSERT_TRUE(wait_for([&] { return TestUtil::port_bound("/proc/net/udp", static_cast<uint16_t>(port)); }, 30s))
        << "the listener in state " << pipeline.state() << " did not bind port " << port;
    // An empty passphrase leaves the key arguments off the sender's command line, which matches
    // no_key on the receiving side.
    auto sender = start_srt_sender("caller", port, "", "sender.log");
    EXPECT_TRUE(wait_for([&] { return transfer.submitted() >= 5; }, 90s));
    EXPECT_TRUE(wait_for([&] { return pipeline.srtStatistics().packetsReceived > 0; }, 30s));
    EXPECT_EQ(pipeline.srtStatistics().receiverAbsent, 0);
}

TEST(SrtReception, WrongPassphraseDeliversNothingAndIsReported) {
    TestUtil::ThreadSafeLogCapture log;
    const int port = TestUtil::free_udp_port();
    ASSERT_GT(port, 0);
    auto sender = start_srt_sender("listener", port, "the right passphrase", "sender.log");

    TestUtil::CpuTransfer transfer(VideoCaptureFormat::yuv, kWidth, kHeight);
    TestUtil::RecordingTarget target;
    target.transfer = &transfer;
    // Held by pointer so that the test can destroy the pipeline at a chosen point and time it.
    auto pipeline = std::make_unique<GstreamerSrcPipeline>(
        setup_for(srt_preset(SrtConnectionMode::caller, port, SrtKeyLength::length16, "a wrong passphrase"), &target));
    // The connection is refused: SRT reports it on the element and no frame arrives.
    EXPECT_TRUE(wait_for([&] { return log.contains("Incorrect passphrase"); }, 60s)) << log.all();
    EXPECT_TRUE(log.contains("GStreamer warning from element srtsrc"));
    // Checked only after the refusal was logged; any earlier, a zero would merely mean that
    // nothing had happened yet.
    EXPECT_EQ(transfer.submitted(), 0);
    EXPECT_EQ(pipeline->srtStatistics().packetsReceived, 0);
    const auto start = std::chrono::steady_clock::now();
    // Teardown must not hang on a connection that never came up. The log capture is still
    // attached, so lines written during shutdown are covered by the checks below.
    pipeline.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Two words are needed, because the expected "Incorrect passphrase" message already contains
    // the second one.
    EXPECT_FALSE(log.contains("right passphrase"));
    EXPECT_FALSE(log.contains("wrong passphrase"));
}

}  // namespace
}  // namespace Mirn
