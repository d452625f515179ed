// The settings panels of the render-thread sources in real ImGui frames: which controls each
// shows for its settings, and what the sources without their library say.

#include <gtest/gtest.h>

#include "drawn_text.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/video_capture_clone.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/ndi_runtime.h"
#include "modules/video_capture/video_capture_image.h"
#include "modules/video_capture/video_capture_ndi.h"
#include "modules/video_capture/video_capture_open_vr.h"
#include "modules/video_capture/video_capture_spout.h"
#include "rendered_source_fixture.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;
using TestUtil::drawn;

Config::PanoramaVideoStream stream_of(Kind kind) {
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.typeData.video.capture.impl = kind;
    return stream;
}

class SourcePanels : public TestUtil::RenderedSourceTest {
protected:
    void draw(VideoCaptureBase& source, Config::PanoramaVideoStream& stream) {
        gui.frame([&] { source.drawStreamGui(stream); });
    }
    TestUtil::ImGuiHarness gui;
};

TEST_F(SourcePanels, TheEncoderTestShowsTheControlsOfItsGenerator) {
    Config::PanoramaVideoStream stream = stream_of(Kind::encoder_test);
    auto& s = stream.typeData.video.capture.implData.encoder_test;
    s.generator_type = Config::GeneratorType::plasma;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    struct Case {
        Config::GeneratorType type;
        std::vector<std::string> shown, hidden;
    };
    for (const Case& c : {Case{Config::GeneratorType::plasma, {"Noise Frequency", "Generator", "Enable Sync"},
                               {"Frame Numbers", "Shadertoy ID", "Sync Framerate"}},
                          Case{Config::GeneratorType::warehouse, {"View: Yaw", "View: Pitch", "Frame Numbers"},
                               {"Noise Frequency", "Requires internet connection"}},
                          Case{Config::GeneratorType::shadertoy,
                               {"Requires internet connection", "Only some shaders work", "Shadertoy ID",
                                "Load Shadertoy Shader", "Open Shadertoy Website"},
                               {"View: Yaw"}}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        s.generator_type = c.type;
        draw(*source, stream);
        for (const auto& text : c.shown) EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
        for (const auto& text : c.hidden) EXPECT_FALSE(drawn(text)) << text;
    }
    s.enable_sync = true;
    draw(*source, stream);
    EXPECT_TRUE(drawn("Sync Framerate"));
}

TEST_F(SourcePanels, SourcesWithoutTheirLibrarySaySo) {
    Config::PanoramaVideoStream openVr = stream_of(Kind::open_vr);
    auto vr = VideoCaptureOpenVr::create(&engine_, openVr);
    draw(*vr, openVr);
    EXPECT_TRUE(drawn("No OpenVR camera found!"));
    EXPECT_TRUE(drawn("Monochrome"));

    Config::PanoramaVideoStream spoutStream = stream_of(Kind::spout);
    auto spout = VideoCaptureSpout::create(&engine_, spoutStream);
    draw(*spout, spoutStream);
    EXPECT_TRUE(drawn(kSpoutUnavailable));
    EXPECT_TRUE(drawn("(Not connected)"));
    EXPECT_TRUE(drawn("Use Alpha Channel"));

    Config::PanoramaVideoStream ndiStream = stream_of(Kind::ndi);
    auto ndi = VideoCaptureNdi::create(&engine_, ndiStream, {}, nullptr,
                                       [](VideoCaptureFormat, int32_t, int32_t) -> std::unique_ptr<ImageTransferApi> {
                                           return nullptr;
                                       });
    draw(*ndi, ndiStream);
    EXPECT_TRUE(drawn(kNdiUnavailable));
    EXPECT_TRUE(drawn("No NDI sources found"));
    EXPECT_TRUE(drawn("Quality"));
}

TEST_F(SourcePanels, TheCloneShowsItsCropOnceTheSourceSizeIsKnown) {
    Config::PanoramaVideoStream stream = stream_of(Kind::clone);
    auto& s = stream.typeData.video.capture.implData.clone;
    s.use_texture = true;
    auto clone = VideoCaptureClone::create(&engine_, stream, nullptr);
    draw(*clone, stream);
    EXPECT_TRUE(drawn("Source"));
    EXPECT_TRUE(drawn("Copy To Texture"));
    EXPECT_TRUE(drawn("Focus Region"));
    EXPECT_FALSE(drawn("Hard Crop"));  // no source: no size to crop
    EXPECT_FALSE(drawn("Auto Video Crop"));
}

TEST_F(SourcePanels, TheImageShowsItsPath) {
    Config::PanoramaVideoStream stream = stream_of(Kind::image);
    auto image = VideoCaptureImage::create(&engine_, stream);
    draw(*image, stream);
    EXPECT_TRUE(drawn("Open Image File"));
    stream.typeData.video.capture.implData.image.image_path = "pictures/target.png";
    draw(*image, stream);
    EXPECT_TRUE(drawn("pictures/target.png"));
}

}  // namespace
}  // namespace Mirn
