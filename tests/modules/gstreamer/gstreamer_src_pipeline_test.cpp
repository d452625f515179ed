// One pipeline of the GStreamer source with its bus thread: the appended sink, frames reaching
// the transfer, end of stream, parse and start failures with GStreamer's error text, the state
// name, the latency of live pipelines and a prompt stop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "modules/gstreamer/gstreamer_src_pipeline.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "sink_test_support.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::wait_for;
using TestUtil::CpuTransfer;
using TestUtil::RecordingTarget;

GstreamerPipelineSetup setup_for(const std::string& text, MirnVideoSinkTarget* target, int32_t w, int32_t h,
                                 VideoCaptureFormat format) {
    GstreamerPipelineSetup setup;
    setup.text = text;
    setup.target = target;
    setup.width = w;
    setup.height = h;
    setup.format = format;
    return setup;
}

TEST(GstreamerSrcPipeline, AppendsTheSinkAndDeliversUntilEndOfStream) {
    CpuTransfer transfer(VideoCaptureFormat::rgba, 32, 16);
    RecordingTarget target;
    target.transfer = &transfer;
    GstreamerSrcPipeline pipeline(setup_for(
        "videotestsrc num-buffers=5 ! video/x-raw,format=RGBA,width=32,height=16", &target, 32, 16,
        VideoCaptureFormat::rgba));
    EXPECT_TRUE(pipeline.running());
    ASSERT_TRUE(wait_for([&] { return !pipeline.alive(); }));  // ended by itself at end of stream
    EXPECT_EQ(transfer.submitted(), 5);
    EXPECT_TRUE(pipeline.running());  // only destruction clears it
    EXPECT_EQ(pipeline.statusText(), "Stopped");
    EXPECT_TRUE(pipeline.lastError().empty());
    EXPECT_EQ(pipeline.srtStatistics(), SrtStatistics{});
}

TEST(GstreamerSrcPipeline, TextNamingTheSinkIsLaunchedUnchanged) {
    // Appending a second sink would fail to link; the user's own properties apply.
    CpuTransfer transfer(VideoCaptureFormat::rgba, 32, 16);
    RecordingTarget target;
    target.transfer = &transfer;
    GstreamerSrcPipeline pipeline(setup_for(
        "videotestsrc num-buffers=6 ! video/x-raw,format=RGBA,width=32,height=16 ! mirnvideosink "
        "forward-every-nth-frame=2 sync=false",
        &target, 32, 16, VideoCaptureFormat::rgba));
    ASSERT_TRUE(wait_for([&] { return !pipeline.alive(); }));
    EXPECT_TRUE(pipeline.lastError().empty()) << pipeline.lastError();
    EXPECT_EQ(transfer.submitted(), 3);
}

TEST(GstreamerSrcPipeline, ParseErrorIsLoggedWithTheMaskedTextAndStartsNoThread) {
    TestUtil::ThreadSafeLogCapture log;
    RecordingTarget target;
    GstreamerSrcPipeline pipeline(
        setup_for("srtsrc uri=srt://127.0.0.1:9 passphrase=topsecret123 ! nosuchelement", &target, 8, 8,
                  VideoCaptureFormat::rgba));
    EXPECT_TRUE(log.contains("no element \"nosuchelement\"")) << log.all();
    EXPECT_TRUE(log.contains("(pipeline: \"srtsrc uri=srt://127.0.0.1:9 passphrase=******** ! nosuchelement ! "
                             "mirnvideosink processing-deadline=0 sync=false\""))
        << log.all();
    EXPECT_FALSE(log.contains("topsecret123"));
    EXPECT_NE(pipeline.lastError().find("nosuchelement"), std::string::npos);
    // No bus thread: it stays "alive" in the initial state until the user stops it.
    EXPECT_TRUE(pipeline.alive());
    EXPECT_EQ(pipeline.state(), "NULL");
    EXPECT_EQ(pipeline.statusText(), "Running, state: NULL");
}

TEST(GstreamerSrcPipeline, FailureToPlayReportsGStreamersErrorText) {
    TestUtil::ThreadSafeLogCapture log;
    RecordingTarget target;
    GstreamerSrcPipeline pipeline(setup_for("filesrc location=/nonexistent/mirn/input.ts ! tsdemux", &target, 8, 8,
                                            VideoCaptureFormat::rgba));
    ASSERT_TRUE(wait_for([&] { return !pipeline.alive(); }));
    EXPECT_TRUE(log.contains("Failed to set pipeline state to playing: ")) << log.all();
    EXPECT_TRUE(log.contains("/nonexistent/mirn/input.ts")) << log.all();  // GStreamer's debug text names the file
    EXPECT_FALSE(pipeline.lastError().empty());
    EXPECT_EQ(pipeline.statusText(), "Stopped");
}

TEST(GstreamerSrcPipeline, ErrorWhileRunningEndsTheBusThread) {
    TestUtil::ThreadSafeLogCapture log;
    RecordingTarget target;
    target.acceptsFormatChange = false;  // the sink refuses the caps: not negotiated
    GstreamerSrcPipeline pipeline(setup_for("videotestsrc ! video/x-raw,format=RGBA,width=32,height=16", &target, 64,
                                            64, VideoCaptureFormat::rgba));
    ASSERT_TRUE(wait_for([&] { return !pipeline.alive(); }));
    EXPECT_TRUE(log.contains("GStreamer error from element videotestsrc")) << log.all();
    EXPECT_TRUE(log.contains("not-negotiated")) << log.all();  // in GStreamer's debug text
    EXPECT_EQ(pipeline.lastError(), "Internal data stream error.");
}

TEST(GstreamerSrcPipeline, LivePipelineReportsItsStateAndStopsPromptly) {
    CpuTransfer transfer(VideoCaptureFormat::rgba, 32, 16);
    RecordingTarget target;
    target.transfer = &transfer;
    auto pipeline = std::make_unique<GstreamerSrcPipeline>(setup_for(
        "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=32,height=16,framerate=30/1", &target, 32, 16,
        VideoCaptureFormat::rgba));
    ASSERT_TRUE(wait_for([&] { return pipeline->state() == "PLAYING"; }));
    EXPECT_EQ(pipeline->statusText(), "Running, state: PLAYING");
    ASSERT_TRUE(wait_for([&] { return transfer.submitted() >= 3; }));
    const auto start = std::chrono::steady_clock::now();
    pipeline.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // the posted end of stream wakes the bus poll
    const int32_t atStop = transfer.submitted();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(transfer.submitted(), atStop);
}

TEST(GstreamerSrcPipeline, LiveLatencyIsAtLeastTheSetting) {
    struct Case {
        const char* text;
        int64_t settingNs;
        int64_t atLeastNs;
        int64_t expectedNs;  // -1: not below atLeastNs
    };
    // A queue with min-threshold-time reports its own minimum latency of 300 ms.
    for (const Case& c : std::vector<Case>{
             {"videotestsrc is-live=true ! video/x-raw,format=RGBA,width=8,height=8,framerate=30/1", 200'000'000,
              200'000'000, 200'000'000},
             {"videotestsrc is-live=true ! video/x-raw,format=RGBA,width=8,height=8,framerate=30/1 ! queue "
              "min-threshold-time=300000000",
              100'000'000, 300'000'000, -1},
         }) {
        SCOPED_TRACE(c.text);
        RecordingTarget target;
        GstreamerPipelineSetup setup = setup_for(c.text, &target, 8, 8, VideoCaptureFormat::rgba);
        setup.latencyNs = c.settingNs;
        setup.sync = true;  // a sink that does not sync reports the pipeline as not live
        GstreamerSrcPipeline pipeline(setup);
        ASSERT_TRUE(wait_for([&] { return pipeline.pipelineLatencyNs() >= 0; }));
        const int64_t latency = pipeline.pipelineLatencyNs();
        if (c.expectedNs >= 0) {
            EXPECT_EQ(latency, c.expectedNs);
        } else {
            EXPECT_GE(latency, c.atLeastNs);
        }
    }
}

}  // namespace
}  // namespace Mirn
