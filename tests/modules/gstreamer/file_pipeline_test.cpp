// Typed pipelines of H.264 files with the source's defaults (HW Decode ticked, "Codec" H.265,
// Sync On Sink off): an mp4 through qtdemux and an Annex-B file, with and without B-frames,
// made by ffmpeg's libx264 in the test's folder. A file is not live: the sink holds GStreamer's
// streaming thread until the decoder took each frame, so none is dropped or refused, and the
// picture comes. The mp4 plays paced (Sync On Sink) as well.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gstreamer_source_fixture.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/avcodec/avcodec_decoder.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "thread_role_probe.h"
#include "thread_safe_log_capture.h"

namespace Mirn {
namespace {

using TestUtil::GstreamerPlayer;

class GstreamerFilePipeline : public TestUtil::GstreamerSourceTest {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        dir_ = TestUtil::make_temp_dir("gst_files");
    }
    void TearDown() override {
        TestUtil::GstreamerSourceTest::TearDown();
        gl_.reset();
    }
    // A 4 s clip of ffmpeg's moving test picture at 25 fps, 160 x 120, by libx264 (its
    // defaults: B-frames) or with B-frames off; the name's extension says the container (.h264:
    // Annex-B). The folder is the test's own (no quote in its path).
    std::string clip(const std::string& name, bool bFrames) {
        const std::string path = dir_ + "/" + name;
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                                    "testsrc=s=160x120:r=25:d=4 -c:v libx264 -pix_fmt yuv420p " +
                                    std::string(bFrames ? "" : "-bf 0 ") + "'" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_;
};

TEST_F(GstreamerFilePipeline, H264FilesPlayWithTheDefaultsAndNoFrameIsRefusedOrDropped) {
    struct Case {
        const char* what;
        std::string file;
        const char* parse;
        bool sync;
    };
    const std::string withB = clip("b.mp4", true);
    const std::string withoutB = clip("nob.mp4", false);
    const std::string annexB = clip("b.h264", true);
    const std::string annexNoB = clip("nob.h264", false);
    for (const Case& c : std::vector<Case>{
             {"mp4 with B-frames", withB, " ! qtdemux ! h264parse", false},
             {"mp4 with B-frames, Sync On Sink", withB, " ! qtdemux ! h264parse", true},
             {"mp4 without B-frames", withoutB, " ! qtdemux ! h264parse", false},
             {"Annex-B with B-frames", annexB, " ! h264parse", false},
             {"Annex-B without B-frames", annexNoB, " ! h264parse", false},
         }) {
        SCOPED_TRACE(c.what);
        TestUtil::ThreadSafeLogCapture log;
        Config::PanoramaVideoStream stream;
        stream.id = 3;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::gstreamer;
        auto& gst = TestUtil::gst_settings(stream);
        gst.pipeline = "filesrc location=\"" + c.file + "\"" + c.parse;
        gst.use_sync = c.sync;
        GstreamerPlayer& p = player(stream);
        const auto decoder = [&]() -> AvcodecDecoder* {
            return p.impl().input == kSinkCodecH264 ? dynamic_cast<AvcodecDecoder*>(p.impl().hwDecoder.decoder())
                                                    : nullptr;
        };
        // The whole clip decodes (100 pictures; a paced one plays for 4 s).
        const bool played = p.runUntil(
            [&] {
                if (ImageTransferApi* transfer = p.capture->imageTransfer(p.stream)) {
                    transfer->update(hw_decoder_transfer_settings(p.stream), time_now_s());
                }
                const AvcodecDecoder* d = decoder();
                return d != nullptr && d->decodedPictures() >= 90 && p.video().width == 160;
            },
            60.0);
        ASSERT_TRUE(played) << log.all();
        const AvcodecDecoder* d = decoder();
        EXPECT_EQ(d->rejectedFrames(), 0) << log.all();
        EXPECT_EQ(p.impl().hwDecoder.status().framesLost, 0u) << log.all();
        EXPECT_EQ(p.video().height, 120);
        EXPECT_EQ(log.count("refused"), 0) << log.all();
        EXPECT_EQ(log.count("Dropping data"), 0) << log.all();
        players_.clear();
    }
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Two pictures of different sizes in a loop, as a flapping camera or a hostile sender delivers
// them: the caps change at every frame. The source follows them a few times, then stops with one
// warning that names the stream, tries again after the restart wait, and says each note of the
// caps it met once.
TEST_F(GstreamerFilePipeline, CapsThatKeepChangingAreFollowedAFewTimesThenStopped) {
    ASSERT_TRUE(TestUtil::register_thread_role_probe());
    TestUtil::ThreadRoleCounts& roles = TestUtil::thread_role_counts();
    const int32_t parsesBefore = roles.parses.load(), parsesOnRenderBefore = roles.parsesOnRender.load();
    const int32_t teardownsBefore = roles.teardowns.load(), onRenderBefore = roles.teardownsOnRender.load();
    for (const auto& [name, size] : {std::pair{"img0.png", "64x48"}, std::pair{"img1.png", "80x60"}}) {
        const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=s=" +
                                    std::string(size) + " -frames:v 1 '" + dir_ + "/" + name + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    TestUtil::ThreadSafeLogCapture log;
    auto stream = TestUtil::gstreamer_stream("multifilesrc location=\"" + dir_ +
                                                 "/img%d.png\" loop=true caps=image/png,framerate=30/1 ! pngdec ! "
                                                 "videoconvert ! threadroleprobe",
                                             VideoCaptureFormat::yuv, 16, 16);
    TestUtil::gst_settings(stream).use_nvdec = true;  // the default: each size is noted as raw video
    GstreamerPlayer& p = player(stream);
    const char* kKeepChanging = "GStreamer source, stream 3: its caps keep changing";
    // The warning, then the retry after the restart wait (a pipeline again).
    double stoppedAt = -1.0;
    const bool retried = p.runUntil(
        [&] {
            if (stoppedAt < 0.0 && log.count(kKeepChanging) > 0) stoppedAt = time_now_s();
            return stoppedAt > 0.0 && p.pipeline() != nullptr;
        },
        40.0);
    ASSERT_TRUE(retried) << log.all();
    EXPECT_GE(time_now_s() - stoppedAt, kGstreamerRestartWaitS - 0.5);
    p.runUntil([] { return false; }, 6.0);  // and one retry more
    // The start, three rebuilds (each a transfer for the new caps and one for the restart), the
    // retries: a handful of transfers, not one for each frame.
    EXPECT_LE(p.transfersMade.load(), 1 + 2 * kGstreamerCapsFollows + 4) << log.all();
    EXPECT_EQ(log.count(kKeepChanging, true), 1) << log.all();
    EXPECT_EQ(log.count("64 x 48"), 1) << log.all();  // the note of each size, once
    EXPECT_EQ(log.count("80 x 60"), 1) << log.all();
    // Only the first start (the user's, through the update) parsed on the render thread; the
    // rebuilds for new caps and the retries parsed, played and were torn down off it.
    p.capture->impl().joinRetired();  // the teardowns handed to threads of their own are done
    EXPECT_GE(roles.parses.load() - parsesBefore, 1 + kGstreamerCapsFollows + 1);
    EXPECT_EQ(roles.parsesOnRender.load() - parsesOnRenderBefore, 1);
    EXPECT_GE(roles.teardowns.load() - teardownsBefore, kGstreamerCapsFollows + 1);
    EXPECT_EQ(roles.teardownsOnRender.load() - onRenderBefore, 0);
}

}  // namespace
}  // namespace Mirn
