// The settings panels of the render-thread sources in real ImGui frames: which controls each
// shows for its settings, and what the sources without their library say.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drawn_text.h"
#include "fake_panorama.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/ndi_runtime.h"
#include "modules/video_capture/video_capture_clone.h"
#include "modules/video_capture/video_capture_encoder_test.h"
#include "modules/video_capture/video_capture_image.h"
#include "modules/video_capture/video_capture_ndi.h"
#include "modules/video_capture/video_capture_open_vr.h"
#include "modules/video_capture/video_capture_rtp.h"
#include "modules/video_capture/video_capture_rtsp.h"
#include "modules/video_capture/video_capture_spout.h"
#include "modules/video_capture/video_capture_unspecified.h"
#include "rendered_source_fixture.h"
#include "services/sources/ndi_device_list.h"
#include "support/media_tools.h"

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

// Two senders on the network, as the NDI runtime's finder reports them.
const NdiSource kNdiSenders[] = {{"CAM (Front)", "ndi://10.0.0.5:5961"}, {"CAM (Rear)", "ndi://10.0.0.6:5961"}};
const NdiFinderApi* two_ndi_senders() {
    static int finder = 0;
    static NdiFinderApi api;
    api.findCreateV2 = [](const NdiFindCreate*) -> void* { return &finder; };
    api.findWaitForSources = [](void*, uint32_t) { return true; };
    api.findGetCurrentSources = [](void*, uint32_t* count) -> const NdiSource* {
        *count = 2;
        return kNdiSenders;
    };
    api.findDestroy = [](void*) {};
    return &api;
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
    auto& s = stream.typeData.video.capture.implData.encoder_test();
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
    // A project's Shadertoy id that this machine never confirmed: the panel says it waits.
    s.generator_type = Config::GeneratorType::shadertoy;
    s.shadertoy_id = "never-confirmed-here";
    auto waiting = VideoCaptureEncoderTest::create(&engine_, stream, {});
    ASSERT_TRUE(waiting->awaitingConfirmation());
    draw(*waiting, stream);
    EXPECT_TRUE(drawn("Not loaded: press Load to download and run it")) << TestUtil::all_drawn();
}

TEST_F(SourcePanels, TheRtpSourceOffersCodecAndPortUntilItListens) {
    Config::PanoramaVideoStream stream = stream_of(Kind::rtp);
    stream.typeData.video.capture.implData.rtp().port = 0;  // nothing starts by itself
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::m_j_p_e_g;
    VideoCaptureRtp source(engine_, stream);
    source.update(frame(0.01), stream);
    draw(source, stream);
    for (const char* text : {"Start", "Codec", "MJPEG", "Port"}) EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("Stop"));

    const uint16_t port = TestUtil::free_port(true);
    stream.typeData.video.capture.implData.rtp().port = port;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    ASSERT_TRUE(source.init(stream));
    draw(source, stream);
    EXPECT_TRUE(drawn("Stop"));
    EXPECT_TRUE(drawn("H.264 on port " + std::to_string(port))) << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("Port"));
}

TEST_F(SourcePanels, TheRtspSourceNeverShowsThePassword) {
    Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
    stream.typeData.video.capture.implData.rtsp().url = "";  // nothing starts by itself
    stream.typeData.video.capture.implData.rtsp().password = "pw-Secret-7";
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    VideoCaptureRtsp source(engine_, stream);
    source.update(frame(0.01), stream);
    draw(source, stream);
    for (const char* text : {"Start", "Codec", "H.264", "URL", "Username", "Password"}) {
        EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
    }
    EXPECT_FALSE(drawn("Stop"));
    EXPECT_EQ(TestUtil::all_drawn().find("pw-Secret-7"), std::string::npos) << "the password field is masked";

    // Running (against a port nobody serves: the receiver keeps retrying), the URL is shown
    // without the password it carries.
    std::string& url = stream.typeData.video.capture.implData.rtsp().url;
    url = "rtsp://cam:url-Secret-9@127.0.0.1:";
    url += std::to_string(TestUtil::free_port(false));
    url += "/live";
    ASSERT_TRUE(source.init(stream));
    draw(source, stream);
    EXPECT_TRUE(drawn("Stop"));
    EXPECT_TRUE(drawn("H.264 from rtsp://cam:***@127.0.0.1:")) << TestUtil::all_drawn();
    EXPECT_EQ(TestUtil::all_drawn().find("url-Secret-9"), std::string::npos) << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("URL"));
}

// The running source's panel says what its receiver does: against a port nobody serves, it
// connects, fails and waits for the next attempt ("Retrying in 2 s" or less).
TEST_F(SourcePanels, TheRtspSourceShowsWhetherItConnectsPlaysOrRetries) {
    Config::PanoramaVideoStream stream = stream_of(Kind::rtsp);
    stream.typeData.video.capture.implData.rtsp().url = "rtsp://127.0.0.1:" + std::to_string(TestUtil::free_port(false)) + "/x";
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    VideoCaptureRtsp source(engine_, stream);
    ASSERT_TRUE(source.init(stream));
    bool retrying = false;
    for (int i = 0; i < 200 && !retrying; ++i) {
        draw(source, stream);
        retrying = drawn("Retrying in 2 s") || drawn("Retrying in 1 s");
        if (!retrying) {
            EXPECT_TRUE(drawn("Connecting") || drawn("Retrying in")) << TestUtil::all_drawn();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(retrying) << TestUtil::all_drawn();
    source.stop();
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
    Config::EntitySettings record;
    TestUtil::FakePanorama owner(&engine_, &record, Config::PanoramaVideoType::panorama_video_config);
    Config::PanoramaVideoStream stream = stream_of(Kind::clone);
    auto& s = stream.typeData.video.capture.implData.clone();
    s.use_texture = true;
    auto clone = VideoCaptureClone::create(&engine_, stream, &owner);
    draw(*clone, stream);
    EXPECT_TRUE(drawn("Source"));
    EXPECT_TRUE(drawn("Copy To Texture"));
    EXPECT_FALSE(drawn("Hard Crop"));  // no source: no size to crop
    EXPECT_FALSE(drawn("Auto Video Crop"));
}

// Which of the clone's controls its owner's and its source's kinds bring.
TEST_F(SourcePanels, TheClonesControlsFollowTheOwnerAndTheSource) {
    using Type = Config::PanoramaVideoType;
    struct Case {
        const char* what;
        bool owned;
        Type type;
        ApplicationType app;
        std::vector<std::string> shown, hidden;
    };
    // The label column cuts "Sync Crop and Vignetting" short.
    const std::vector<std::string> all = {"Copy To Texture", "Sync Calibration", "Sync Crop and",
                                          "Sync Name", "Focus Region"};
    const Case cases[] = {
        {"no owner", false, Type::panorama_video_config, ApplicationType::Player, {"Source"}, all},
        {"equirectangular owner", true, Type::equirectangular_video_config, ApplicationType::Player, {"Source"}, all},
        {"stitched owner and source", true, Type::panorama_video_config, ApplicationType::Player,
         {"Copy To Texture", "Sync Calibration", "Sync Crop and", "Sync Name"}, {"Focus Region"}},
        {"flat owner in the player", true, Type::flat_video_config, ApplicationType::Player, {"Copy To Texture"},
         {"Sync Calibration", "Sync Name", "Focus Region"}},
        {"flat owner in the streamer", true, Type::flat_video_config, ApplicationType::Streamer,
         {"Copy To Texture", "Focus Region"}, {"Sync Calibration", "Sync Name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.setAppKind(c.app);
        Config::EntitySettings record;
        TestUtil::FakePanorama owner(&engine_, &record, c.type);
        owner.addStream(1);
        Config::PanoramaVideoStream& stream = owner.addStream(2);
        stream.typeData.video.capture.impl = Kind::clone;
        stream.typeData.video.capture.implData.clone().clone_stream = "self:1";  // the owner's stream 1
        auto source = std::make_unique<VideoCaptureUnspecified>(engine_, owner.settings.streams[0]);
        owner.captures = {source.get()};
        auto clone = VideoCaptureClone::create(&engine_, stream, c.owned ? &owner : nullptr);
        draw(*clone, stream);
        for (const auto& text : c.shown) EXPECT_TRUE(drawn(text)) << text << "\n" << TestUtil::all_drawn();
        for (const auto& text : c.hidden) EXPECT_FALSE(drawn(text)) << text;
    }
    engine_.setAppKind(ApplicationType::Player);
}

TEST_F(SourcePanels, TheNdiSourceIsPickedAmongTheDiscoveredSenders) {
    engine_.ndiDeviceList() = NdiDeviceList::New::create(two_ndi_senders());
    Config::PanoramaVideoStream stream = stream_of(Kind::ndi);
    auto& s = stream.typeData.video.capture.implData.ndi();
    s.name = "CAM (Lost)";
    auto ndi = VideoCaptureNdi::create(&engine_, stream, {}, nullptr,
                                       [](VideoCaptureFormat, int32_t, int32_t) -> std::unique_ptr<ImageTransferApi> {
                                           return nullptr;
                                       });
    // The first panel asks for a scan; a later one shows what it found.
    for (int i = 0; i < 200 && !drawn("Device"); ++i) {
        draw(*ndi, stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(drawn("Device")) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn("No Input Selected"));
    EXPECT_TRUE(drawn("Source not found: \"CAM (Lost)\"")) << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("No NDI sources found"));
    EXPECT_FALSE(drawn("Source name"));  // picked, not typed

    const auto body = [&] { ndi->drawStreamGui(stream); };
    const auto at = TestUtil::drawn_at("Device");
    ASSERT_TRUE(at.has_value());
    gui.click(ImVec2(150.0f, at->y + 6), body);
    gui.frame(body);
    const auto entry = TestUtil::drawn_alone_at("CAM (Rear)");
    ASSERT_TRUE(entry.has_value()) << TestUtil::all_drawn();
    gui.click(ImVec2(entry->x + 3, entry->y + 6), body);
    EXPECT_EQ(s.name, "CAM (Rear)");
    draw(*ndi, stream);
    EXPECT_TRUE(drawn("CAM (Rear)"));
    EXPECT_FALSE(drawn("No Input Selected"));
    EXPECT_FALSE(drawn("Source not found"));

    ndi.reset();
    engine_.ndiDeviceList() = NdiDeviceList();
}

TEST_F(SourcePanels, TheImageShowsItsPath) {
    Config::PanoramaVideoStream stream = stream_of(Kind::image);
    auto image = VideoCaptureImage::create(&engine_, stream);
    draw(*image, stream);
    EXPECT_TRUE(drawn("Open Image File"));
    stream.typeData.video.capture.implData.image().image_path = "pictures/target.png";
    draw(*image, stream);
    EXPECT_TRUE(drawn("pictures/target.png"));
}

}  // namespace
}  // namespace Mirn
