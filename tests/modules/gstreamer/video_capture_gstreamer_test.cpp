// The GStreamer source with real pipelines: test patterns reach its transfer in the negotiated
// format, other caps rebuild the transfer and the pipeline, failures carry GStreamer's text and
// restart on the 5 s rhythm, the source's status says why it has no picture yet, placeholders
// expand at launch, commands and exclusive starts, an SRT sender on 127.0.0.1 through the SRT
// preset, H.264 through the decoder transfer, and caps that do not fit the decode settings (raw
// video with HW Decode, another codec) shown all the same.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "gstreamer_source_fixture.h"
#include "modules/gstreamer/gstreamer_src_pipeline.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/decoder.h"
#include "services/sources/uuid_priority_table.h"
#include "sink_test_support.h"
#include "srt_sender.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "support/undo_outside_check.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using TestUtil::gstreamer_stream;
using TestUtil::GstreamerPlayer;

class GstreamerSource : public TestUtil::GstreamerSourceTest {};

// Every pixel of a packed 4-byte frame equals `pixel` (the fourth byte only when it is checked).
::testing::AssertionResult all_pixels_are(const TestUtil::SubmittedFrame& f, const uint8_t (&pixel)[4],
                                          bool checkFourth) {
    const std::vector<uint8_t>& bytes = f.planes[0];
    if (bytes.size() != static_cast<size_t>(f.width) * f.height * 4) {
        return ::testing::AssertionFailure() << "plane of " << bytes.size() << " bytes";
    }
    for (size_t i = 0; i < bytes.size(); i += 4) {
        for (size_t c = 0; c < (checkFourth ? 4u : 3u); ++c) {
            if (bytes[i + c] != pixel[c]) {
                return ::testing::AssertionFailure()
                       << "pixel " << i / 4 << " byte " << c << " is " << int(bytes[i + c]) << ", not " << int(pixel[c]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(GstreamerSource, DeliversTheTestPatternInTheNegotiatedFormat) {
    struct Case {
        const char* pattern;
        const char* gstFormat;
        VideoCaptureFormat format;
        uint8_t pixel[4];  // in memory order
        bool checkFourth;  // BGRx leaves its fourth byte unspecified
    };
    const Case cases[] = {
        {"red", "RGBA", VideoCaptureFormat::rgba, {255, 0, 0, 255}, true},
        {"blue", "RGBA", VideoCaptureFormat::rgba, {0, 0, 255, 255}, true},
        {"white", "ARGB", VideoCaptureFormat::argb, {255, 255, 255, 255}, true},
        {"red", "BGRx", VideoCaptureFormat::bgra, {0, 0, 255, 0}, false},
        {"green", "BGRA", VideoCaptureFormat::bgra, {0, 255, 0, 255}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.gstFormat);
        const std::string text = std::string("videotestsrc pattern=") + c.pattern +
                                 " num-buffers=20 ! video/x-raw,format=" + c.gstFormat + ",width=64,height=48";
        GstreamerPlayer& p = player(gstreamer_stream(text, c.format, 64, 48));
        EXPECT_EQ(p.capture->captureState(), CaptureState::stopped);
        ASSERT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 5; }, 30.0));
        EXPECT_EQ(p.capture->captureState(), CaptureState::running);
        for (const TestUtil::SubmittedFrame& f : p.log->frames()) {
            ASSERT_EQ(f.width, 64);
            ASSERT_EQ(f.height, 48);
            ASSERT_EQ(f.format, c.format);
            ASSERT_TRUE(all_pixels_are(f, c.pixel, c.checkFourth));
        }
        // The caps were those the source started with: one transfer at construction, one at the start.
        EXPECT_EQ(p.transfersMade.load(), 2);
        EXPECT_EQ(p.video().width, 64);
        EXPECT_EQ(p.capture->imageTransfer(p.stream)->width(), 64);
        players_.clear();
    }
}

TEST_F(GstreamerSource, OtherCapsRebuildTheTransferAndThePipeline) {
    // The stream expects 32 x 32 I420; the pipeline delivers 80 x 40 RGB.
    GstreamerPlayer& p = player(gstreamer_stream(
        "videotestsrc pattern=blue is-live=true ! video/x-raw,format=RGB,width=80,height=40,framerate=60/1",
        VideoCaptureFormat::yuv, 32, 32));
    ASSERT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 3; }, 30.0));
    EXPECT_EQ(p.video().width, 80);
    EXPECT_EQ(p.video().height, 40);
    EXPECT_EQ(p.settings().pixel_format, VideoCaptureFormat::rgb);
    // Frames of the first run were dropped: every delivered frame is of the new format.
    for (const TestUtil::SubmittedFrame& f : p.log->frames()) {
        ASSERT_EQ(f.format, VideoCaptureFormat::rgb);
        ASSERT_EQ(f.width, 80);
        ASSERT_EQ(f.planes[0][2], 255);  // blue
    }
    // Construction, first start, the format change and the restart after it.
    EXPECT_EQ(p.transfersMade.load(), 4);
    EXPECT_GE(p.transferChanges, 3);
    ImageTransferApi* transfer = p.capture->imageTransfer(p.stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->width(), 80);
    EXPECT_EQ(transfer->height(), 40);
}

// The caps a pipeline settles on are the source's report, not an edit of the operator's: in a
// project whose undo history holds a click of the operator's, the report makes no step, and Ctrl+Z
// takes back the click and leaves the size and the format, with or without a key between the two.
TEST_F(GstreamerSource, TheCapsItSettledOnStayThroughTheOperatorsUndo) {
    Config::PanoramaVideoSettings& pv = TestUtil::one_video_project(engine_.projectSettings());
    double t = 0;
    for (const bool keyBetween : {false, true}) {
        SCOPED_TRACE(keyBetween ? "a key between" : "no key between");
        // The record expects 32 x 32 I420; the pipeline delivers 80 x 40 RGB.
        pv.streams.assign(1, gstreamer_stream("videotestsrc pattern=blue is-live=true ! "
                                              "video/x-raw,format=RGB,width=80,height=40,framerate=60/1",
                                              VideoCaptureFormat::yuv, 32, 32));
        Config::PanoramaVideoStream& stream = pv.streams[0];
        GstreamerPlayer& p = player(stream);
        const auto held = [&] {
            return stream.typeData.video.width == 80 && stream.typeData.video.height == 40 &&
                   TestUtil::gst_settings(stream).pixel_format == VideoCaptureFormat::rgb;
        };
        const auto report = [&] {
            const double end = time_now_s() + 30.0;
            while (!held() && time_now_s() < end) {
                p.capture->update(UpdateContext(), stream);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        TestUtil::expect_outside_change_kept(engine_, keyBetween, t, report, held);
        players_.clear();
    }
}

TEST_F(GstreamerSource, ParseErrorCarriesGStreamersTextAndIsNotRestarted) {
    TestUtil::ThreadSafeLogCapture log;
    GstreamerPlayer& p = player(gstreamer_stream("videotestsrc ! nosuchelement passphrase=topsecret",
                                                 VideoCaptureFormat::rgba, 16, 16));
    p.update();
    ASSERT_NE(p.pipeline(), nullptr);
    EXPECT_NE(p.pipeline()->lastError().find("nosuchelement"), std::string::npos) << p.pipeline()->lastError();
    // No bus thread: the object keeps its initial state and is left for the user to restart.
    EXPECT_EQ(p.pipeline()->statusText(), "Running, state: NULL");
    const GstreamerSrcPipeline* first = p.pipeline();
    const int32_t made = p.transfersMade.load();
    p.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(p.pipeline(), first);
    EXPECT_EQ(p.transfersMade.load(), made);
    EXPECT_TRUE(log.contains("nosuchelement")) << log.all();
    EXPECT_FALSE(log.contains("topsecret")) << log.all();
}

TEST_F(GstreamerSource, FailureToPlayIsReportedWithExpandedPlaceholdersAndRetriedEveryFiveSeconds) {
    TestUtil::ThreadSafeLogCapture log;
    EngineConfig config;
    config.projectPath = "/nonexistent_project/show.tproj";
    engine_ = Engine::New::createWith(config);
    // The project's folder ends in its separator.
    const std::string text = "filesrc location=%LOCAL%missing_%IP%_%PORT%_%DATETIME%.ts";
    GstreamerPlayer& p = player(gstreamer_stream(text, VideoCaptureFormat::rgba, 16, 16));
    const double started = time_now_s();  // the start's clock is set inside the update
    p.update();
    ASSERT_NE(p.pipeline(), nullptr);
    ASSERT_TRUE(p.runUntil([&] { return !p.pipeline()->alive(); }, 10.0));
    EXPECT_EQ(p.pipeline()->lastError(), "Resource not found.");
    // GStreamer's debug text names the file: the placeholders were expanded at launch.
    EXPECT_TRUE(std::regex_search(
        log.all(), std::regex(R"(/nonexistent_project/missing_127\.0\.0\.1_27000_\d{4}-\d\d-\d\d_T_\d\d_\d\d_\d\d\.ts)")))
        << log.all();
    EXPECT_EQ(p.pipeline()->statusText(), "Stopped");
    EXPECT_EQ(p.settings().pipeline, text);  // the record keeps its placeholders

    // The ended pipeline stays until 5 s after its start, then the source starts it again.
    const int32_t made = p.transfersMade.load();
    ASSERT_TRUE(p.runUntil([&] { return p.transfersMade.load() > made; }, 10.0));
    const double restartedAfter = time_now_s() - started;
    EXPECT_GE(restartedAfter, 5.0);
    EXPECT_LT(restartedAfter, 7.5);

    // With its text emptied the ended pipeline stays ended.
    ASSERT_TRUE(p.runUntil([&] { return !p.pipeline()->alive(); }, 10.0));
    p.settings().pipeline.clear();
    const int32_t madeBefore = p.transfersMade.load();
    p.runUntil([] { return false; }, 6.0);
    EXPECT_EQ(p.transfersMade.load(), madeBefore);
    EXPECT_EQ(p.capture->captureState(), CaptureState::running);  // the ended object stays in place
}

// What the source's card and panel say until its first picture: "Connecting…" while the
// pipeline opens, GStreamer's own reason when it cannot (a text that does not parse is not
// tried again; one that fails to play is, and keeps its reason over the retry), nothing once a
// picture came or after a stop.
TEST_F(GstreamerSource, SaysWhyItHasNoPictureUntilItsFirstOne) {
    using Kind = SourceStatus::Kind;
    GstreamerPlayer& broken = player(gstreamer_stream("videotestsrc ! nosuchelement", VideoCaptureFormat::rgba, 16, 16));
    broken.update();
    EXPECT_EQ(broken.capture->sourceStatus().kind, Kind::failed);
    EXPECT_EQ(broken.capture->sourceStatus().reason,
              "Cannot open the pipeline: no element \"nosuchelement\"; not tried again: mend it, then press Stop and "
              "Start");

    GstreamerPlayer& missing =
        player(gstreamer_stream("filesrc location=/nonexistent/clip.ts", VideoCaptureFormat::rgba, 16, 16));
    missing.update();
    const GstreamerSrcPipeline* first = missing.pipeline();
    ASSERT_TRUE(missing.runUntil([&] { return missing.capture->sourceStatus().kind == Kind::failed; }, 10.0));
    EXPECT_EQ(missing.capture->sourceStatus().reason,
              "Cannot open the pipeline: Resource not found.; tried again every 5 s");
    // The retry keeps the reason while it opens.
    ASSERT_TRUE(missing.runUntil([&] { return missing.pipeline() != first; }, 10.0));
    EXPECT_EQ(missing.capture->sourceStatus().kind, Kind::failed);
    missing.capture->stopPipeline();
    missing.update();
    EXPECT_EQ(missing.capture->sourceStatus().kind, Kind::none);

    GstreamerPlayer& live = player(gstreamer_stream(
        "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=16,height=16,framerate=5/1",
        VideoCaptureFormat::rgba, 16, 16));
    live.update();
    EXPECT_EQ(live.capture->sourceStatus().kind, Kind::connecting);
    ASSERT_TRUE(live.runUntil([&] { return live.log->frameCount() >= 1; }, 30.0));
    live.update();
    EXPECT_EQ(live.capture->sourceStatus().kind, Kind::none);
}

TEST_F(GstreamerSource, StartsAreSpacedFiveSecondsUnlessAStopCameBetween) {
    GstreamerPlayer& p = player(gstreamer_stream("videotestsrc is-live=true ! video/x-raw,format=RGBA,width=16,height=16",
                                                 VideoCaptureFormat::rgba, 16, 16));
    p.update();
    const GstreamerSrcPipeline* first = p.pipeline();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p.transfersMade.load(), 2);
    p.capture->startPipeline(p.stream);  // within 5 s of the start: dropped
    EXPECT_EQ(p.pipeline(), first);
    EXPECT_EQ(p.transfersMade.load(), 2);

    p.capture->stopPipeline();
    EXPECT_EQ(p.pipeline(), nullptr);
    EXPECT_EQ(p.capture->captureState(), CaptureState::stopped);
    p.capture->startPipeline(p.stream);  // "Stop" then "Start": at once
    EXPECT_NE(p.pipeline(), nullptr);
    EXPECT_EQ(p.transfersMade.load(), 3);
    EXPECT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 2; }, 30.0));
}

TEST_F(GstreamerSource, CommandsStartAndStop) {
    GstreamerPlayer& p = player(gstreamer_stream("", VideoCaptureFormat::rgba, 16, 16));
    EXPECT_STREQ(p.capture->name(), "GStreamer");
    p.update();
    EXPECT_EQ(p.pipeline(), nullptr);  // an empty text is not started
    EXPECT_FALSE(p.capture->applyCaptureCommand(CaptureCommand::none));
    EXPECT_FALSE(p.capture->applyCaptureCommand(CaptureCommand::pause));

    p.settings().pipeline = "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=16,height=16";
    EXPECT_TRUE(p.capture->applyCaptureCommand(CaptureCommand::start));
    EXPECT_EQ(p.pipeline(), nullptr);  // taken in the next update
    p.update();
    EXPECT_EQ(p.capture->captureState(), CaptureState::running);
    EXPECT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 1; }, 30.0));

    EXPECT_TRUE(p.capture->applyCaptureCommand(CaptureCommand::stop));
    EXPECT_EQ(p.capture->captureState(), CaptureState::stopped);
    p.update();
    EXPECT_EQ(p.pipeline(), nullptr);  // a stop stays a stop
}

TEST_F(GstreamerSource, CommandOutsideTheEnumerationIsFatal) {
    EXPECT_EXIT(
        {
            GstreamerPlayer p(&engine_, gstreamer_stream("", VideoCaptureFormat::rgba, 16, 16));
            p.capture->applyCaptureCommand(static_cast<CaptureCommand>(9));
        },
        testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

TEST_F(GstreamerSource, ExclusiveStartsTakeTurns) {
    EngineConfig config;
    config.services.uuidPriorityTable = true;
    engine_ = Engine::New::createWith(config);
    const std::string text = "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=16,height=16";
    GstreamerPlayer& a = player(gstreamer_stream(text, VideoCaptureFormat::rgba, 16, 16));
    GstreamerPlayer& b = player(gstreamer_stream(text, VideoCaptureFormat::rgba, 16, 16));
    for (GstreamerPlayer* p : {&a, &b}) {
        p->settings().use_exclusive_start = true;
        p->settings().exclusive_start_duration = 0.5f;
    }
    a.settings().exclusive_start_priority = 10;
    b.settings().exclusive_start_priority = 20;
    double firstStart = 0.0;
    double secondStart = 0.0;
    const double begin = time_now_s();
    while (time_now_s() - begin < 20.0 && secondStart == 0.0) {  // a bound a loaded machine keeps
        // The turn is granted here; a start itself may take long on a loaded machine.
        const double granted = time_now_s();
        engine_.uuidPriorityTable().update();
        a.update();
        b.update();
        const int running = (a.pipeline() != nullptr) + (b.pipeline() != nullptr);
        if (running >= 1 && firstStart == 0.0) {
            firstStart = granted;
            EXPECT_EQ(running, 1);
            EXPECT_NE(b.pipeline(), nullptr);  // the higher priority first
        }
        if (running == 2) secondStart = time_now_s();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(firstStart, 0.0);
    ASSERT_GT(secondStart, 0.0);
    EXPECT_GE(secondStart - firstStart, 0.45);
}

TEST_F(GstreamerSource, UnwritablePresetValueStartsNothingAndLogsNoSecret) {
    TestUtil::ThreadSafeLogCapture log;
    auto stream = gstreamer_stream("", VideoCaptureFormat::yuv, 16, 16);
    auto& gst = TestUtil::gst_settings(stream);
    gst.gui_settings.type = Config::GstreamerType::rtsp;
    gst.gui_settings.typeData.rtsp.url = "rtsp://cam/live";
    gst.gui_settings.typeData.rtsp.password = "pa\"ss ! filesink location=/tmp/x";
    gst.pipeline = "placeholder";  // a start is wanted
    GstreamerPlayer& p = player(stream);
    p.update();
    EXPECT_EQ(p.pipeline(), nullptr);
    EXPECT_FALSE(p.impl().presetError.empty());
    EXPECT_EQ(p.settings().pipeline, "placeholder");
    EXPECT_TRUE(log.contains("RTSP password")) << log.all();
    EXPECT_FALSE(log.contains("pa\"ss")) << log.all();
}

TEST_F(GstreamerSource, SrtSenderIsReceivedThroughThePreset) {
    TestUtil::ThreadSafeLogCapture log;
    const int port = TestUtil::free_udp_port();
    ASSERT_GT(port, 0);
    const std::string passphrase = "source side secret";
    auto sender = TestUtil::start_srt_sender("listener", port, passphrase, "sender.log");

    auto stream = gstreamer_stream("", VideoCaptureFormat::yuv, TestUtil::kSrtSenderWidth, TestUtil::kSrtSenderHeight);
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    auto& gst = TestUtil::gst_settings(stream);
    gst.gui_settings.type = Config::GstreamerType::srt;
    Config::SrtSettings& srt = gst.gui_settings.typeData.srt;
    srt.connection_mode = Config::SrtConnectionMode::caller;
    srt.server_uri = "127.0.0.1:" + std::to_string(port);
    srt.key_length = Config::SrtKeyLength::length16;
    srt.key = passphrase;
    gst.pipeline = "x";  // regenerated from the preset at the start
    GstreamerPlayer& p = player(stream);
    EXPECT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 5; }, 90.0)) << log.all();
    EXPECT_EQ(p.settings().pipeline.rfind("srtsrc uri=srt://127.0.0.1:", 0), 0u);
    for (const TestUtil::SubmittedFrame& f : p.log->frames()) {
        ASSERT_EQ(f.width, TestUtil::kSrtSenderWidth);
        ASSERT_EQ(f.format, VideoCaptureFormat::yuv);
    }
    ASSERT_NE(p.pipeline(), nullptr);
    EXPECT_TRUE(p.runUntil([&] { return p.pipeline()->srtStatistics().packetsReceived > 0; }, 30.0));
    EXPECT_FALSE(log.contains("side secret")) << log.all();
}

// Sources whose transfers need GL (under Xvfb): the decoder transfer (libavcodec decodes on this
// machine) and the CUDA-memory transfer (without a CUDA device it takes nothing).
class GstreamerSourceGl : public TestUtil::GstreamerSourceTest {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
    }
    void TearDown() override {
        TestUtil::GstreamerSourceTest::TearDown();
        gl_.reset();
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
};

TEST_F(GstreamerSourceGl, H264GoesToTheDecoderAndTheStreamTakesItsSize) {
    auto stream = gstreamer_stream(
        "videotestsrc is-live=true ! video/x-raw,format=I420,width=96,height=64,framerate=30/1 ! x264enc "
        "tune=zerolatency speed-preset=ultrafast key-int-max=10 ! h264parse config-interval=-1 ! "
        "video/x-h264,stream-format=byte-stream,alignment=au",
        VideoCaptureFormat::yuv, 16, 16);
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    TestUtil::gst_settings(stream).use_nvdec = true;
    GstreamerPlayer& p = player(stream);
    EXPECT_EQ(p.capture->imageTransfer(p.stream), nullptr);  // no decoder before the start
    EXPECT_EQ(p.transfersMade.load(), 0);                   // nor a per-format transfer
    p.update();
    ImageTransferApi* transfer = p.capture->imageTransfer(p.stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "libavcodec");
    const ImageTransferSettings settings = hw_decoder_transfer_settings(p.stream);
    EXPECT_TRUE(p.runUntil(
        [&] {
            transfer->update(settings, time_now_s());
            return p.video().width == 96 && p.video().height == 64;
        },
        60.0));
    EXPECT_EQ(p.transfersMade.load(), 0);
}

// A typed pipeline whose caps do not fit "HW Decode" and "Codec" shows its picture all the same:
// raw video goes to a per-format transfer (noted once, at info level), coded video of another
// codec, or with HW Decode off, to a decoder made for the caps' codec (one warning that names
// the stream, the caps and the setting). The settings stay as they were; a stop goes back to
// them.
TEST_F(GstreamerSourceGl, CapsThatDoNotFitTheDecodeSettingsAreFollowedAndSaidOnce) {
    const std::string raw = "videotestsrc is-live=true ! video/x-raw,format=I420,width=96,height=64,framerate=30/1";
    const std::string h264 = raw +
                             " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! h264parse "
                             "config-interval=-1 ! video/x-h264,stream-format=byte-stream,alignment=au";
    const std::string jpeg = raw + " ! jpegenc";
    using Codec = Config::NvdecCodec;
    struct Case {
        const char* what;
        std::string text;
        bool nvdec;
        Codec codec;
        int32_t taken;  // what the source prepares its sink for in the end
        bool warning;
        const char* said;
    };
    for (const Case& c : std::vector<Case>{
             {"raw video with HW Decode", raw, true, Codec::h265, kSinkInputRaw, false,
              "GStreamer source, stream 3: the pipeline delivers raw video (YUV, 96 x 64) while \"HW Decode\" is "
              "ticked, which is for coded video: it is shown as raw video"},
             {"H.264 with Codec H.265", h264, true, Codec::h265, kSinkCodecH264, true,
              "GStreamer source, stream 3: the pipeline delivers H.264 (video/x-h264), but \"Codec\" is HEVC (H.265): "
              "it is decoded as H.264 (choose H.264 under \"Codec\" to match)"},
             {"JPEG with Codec H.264", jpeg, true, Codec::h264, kSinkCodecJpeg, true,
              "GStreamer source, stream 3: the pipeline delivers MJPEG (image/jpeg), but \"Codec\" is H.264: it is "
              "decoded as MJPEG (choose MJPEG under \"Codec\" to match)"},
             {"H.264 with HW Decode off", h264, false, Codec::h265, kSinkCodecH264, true,
              "GStreamer source, stream 3: the pipeline delivers H.264 (video/x-h264) while \"HW Decode\" is off, "
              "which expects raw video: the program's decoder decodes it (tick \"HW Decode\", or end the pipeline "
              "in a decoder such as avdec_h264)"},
         }) {
        SCOPED_TRACE(c.what);
        TestUtil::ThreadSafeLogCapture log;
        auto stream = gstreamer_stream(c.text, VideoCaptureFormat::yuv, 16, 16);
        stream.typeData.video.image_transfer.nvdec_codec = c.codec;
        TestUtil::gst_settings(stream).use_nvdec = c.nvdec;
        GstreamerPlayer& p = player(stream);
        const auto shown = [&] {
            if (p.impl().input != c.taken) return false;
            if (c.taken == kSinkInputRaw) return p.log->frameCount() >= 3;
            ImageTransferApi* transfer = p.capture->imageTransfer(p.stream);
            if (transfer == nullptr) return false;
            transfer->update(hw_decoder_transfer_settings(p.stream), time_now_s());
            return transfer->lastUploadTime() > 0.0 && p.video().width == 96 && p.video().height == 64;
        };
        ASSERT_TRUE(p.runUntil(shown, 60.0)) << log.all();
        if (c.taken == kSinkInputRaw) {
            for (const TestUtil::SubmittedFrame& f : p.log->frames()) {
                ASSERT_EQ(f.width, 96);
                ASSERT_EQ(f.format, VideoCaptureFormat::yuv);
            }
        } else {
            EXPECT_EQ(p.impl().hwDecoder.codec(), static_cast<Codec>(c.taken));
            EXPECT_STREQ(p.capture->imageTransfer(p.stream)->displayName(), "libavcodec");
        }
        p.runUntil([] { return false; }, 0.5);  // a second request would come by now
        EXPECT_EQ(log.count(c.said), 1) << log.all();
        EXPECT_EQ(log.count(c.said, true), c.warning ? 1 : 0) << log.all();
        EXPECT_EQ(p.settings().use_nvdec, c.nvdec);
        EXPECT_EQ(p.stream.typeData.video.image_transfer.nvdec_codec, c.codec);

        // "Stop" then "Start": prepared for the settings again.
        p.capture->stopPipeline();
        p.capture->startPipeline(p.stream);
        EXPECT_EQ(p.impl().input, c.nvdec ? static_cast<int32_t>(c.codec) : kSinkInputRaw);
        players_.clear();
    }
}

TEST_F(GstreamerSourceGl, CudaMemoryRequestSwitchesTransfersAndBack) {
    GstreamerPlayer& p = player(gstreamer_stream(
        "videotestsrc is-live=true ! video/x-raw,format=RGBA,width=16,height=16,framerate=60/1",
        VideoCaptureFormat::rgba, 16, 16));
    p.update();
    ASSERT_NE(p.pipeline(), nullptr);
    const int32_t made = p.transfersMade.load();
    // As a sink that negotiated CUDA memory asks it.
    p.impl().requestFormatChange(16, 16, VideoCaptureFormat::rgba, kSinkMemoryCuda);
    p.update();
    ASSERT_TRUE(p.impl().cudaTransfer.isInitialized());
    EXPECT_STREQ(p.capture->imageTransfer(p.stream)->displayName(), "CUDAMemory");
    EXPECT_EQ(p.transfersMade.load(), made + 1);  // the restart's per-format transfer only
    // This pipeline's caps are in system memory: its sink asks for that, and the source goes back.
    ASSERT_TRUE(p.runUntil([&] { return !p.impl().cudaTransfer.isInitialized(); }, 30.0));
    ASSERT_TRUE(p.runUntil([&] { return p.log->frameCount() >= 2; }, 30.0));
    EXPECT_STRNE(p.capture->imageTransfer(p.stream)->displayName(), "CUDAMemory");
}

}  // namespace
}  // namespace Mirn
