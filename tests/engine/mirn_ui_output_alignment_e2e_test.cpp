// An output alignment in the real mirn_ui: the project holds a remote streamer entity (whose peer
// link on 127.0.0.1 reaches a stand-in process, remote_streamer_peer) and an Output Alignment over
// two flat videos without ids. Once the desktop camera has drawn, the alignment gives the videos
// ids 1 and 2 and tells every peer link; the stand-in prints what it received. A second project
// shows two coloured videos placed where the packed output frame will hold them.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "entity/remote_streamer/support/peer_support.h"
#include "flat_video_records.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "plugin_sdk/support/child_process.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::Seen;
using TestUtil::wait_for;

Config::EntitySettings flat_video(const std::string& name) {
    Config::EntitySettings video;
    video.id = name;
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    pv.streams.push_back(stream);
    return video;
}

Config::ProjectSettings alignment_project(uint16_t port) {
    Config::EntitySettings alignment;
    alignment.id = "Alignment";
    alignment.type = Config::EntityType::output_alignment;
    alignment.children.push_back(flat_video("Front"));
    alignment.children.push_back(flat_video("Rear"));

    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(TestUtil::remote_streamer_record(port));
    scene.root_entity.children.push_back(alignment);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

// "alignment-received MS NAME ID" lines of the stand-in streamer's report so far: "NAME ID" of
// each (the first message may still carry 0).
std::set<std::string> alignments_told(const std::string& report) {
    std::set<std::string> told;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, name;
        int ms = 0, id = -1;
        words >> key >> ms >> name >> id;
        if (key == "alignment-received") told.insert(name + " " + std::to_string(id));
    }
    return told;
}

class MirnUiOutputAlignment : public TestUtil::MirnUi {};

TEST_F(MirnUiOutputAlignment, APeerOnLoopbackIsToldTheIdsOfTheAlignedVideos) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const std::string projectPath = root_ + "/alignment.tproj";
    ASSERT_TRUE(alignment_project(port).save(projectPath.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";

    // The streamer runs until it was told both ids, however long the station takes to come up.
    const std::string report = root_ + "/peer.txt";
    Mirn::Test::ChildProcess peer(REMOTE_STREAMER_PEER, TestUtil::peer_arguments(port, frames), report);
    ASSERT_TRUE(peer.started());
    wait_for([&] {
        const std::set<std::string> told = alignments_told(report);
        return told.count("Front 1") && told.count("Rear 2");
    }, 90);
    EXPECT_EQ(peer.finish(30), 0);

    const std::set<std::string> told = alignments_told(report);
    EXPECT_TRUE(told.count("Front 1")) << TestUtil::read_text(report) << log_text(data_);
    EXPECT_TRUE(told.count("Rear 2")) << TestUtil::read_text(report) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// With no auto packer request the engine publishes the project's encoder size as the packed output
// size, here 128 x 48: two 64 x 48 videos side by side, Front (id 1) at 0 and Rear (id 2) at 64.
// The alignment places them in front of the desktop camera as that frame will look: the frame
// spans the window's width, 48/128 of it high, centred; red fills its left half, green its right
// half, and the background shows above it.
TEST_F(MirnUiOutputAlignment, TheVideosFillTheirPlacesOfThePackedFrameOnScreen) {
    const Config::EntitySettings red = TestUtil::colour_composition("Red", Vec4{1, 0, 0, 1});
    const Config::EntitySettings green = TestUtil::colour_composition("Green", Vec4{0, 1, 0, 1});
    Config::EntitySettings alignment;
    alignment.id = "Alignment";
    alignment.type = Config::EntityType::output_alignment;
    alignment.children.push_back(TestUtil::flat_clone_of("Front", red));
    alignment.children.push_back(TestUtil::flat_clone_of("Rear", green));
    const Vec2i places[2] = {{0, 0}, {64, 0}};
    for (size_t i = 0; i < 2; ++i) {
        Config::OutputAlignmentData& data =
            alignment.children[i].typeData.panorama_video().pv.typeData.flat_video_config.output_alignment_data;
        data.id = static_cast<int32_t>(i + 1);
        data.position_px = places[i];
        data.scale = 1.0f;
    }
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(red);
    scene.root_entity.children.push_back(green);
    scene.root_entity.children.push_back(alignment);
    Config::ProjectSettings project;
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    Config::VideoEncoderSettings& encoder = project.stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings;
    encoder.width = 128;
    encoder.height = 48;
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    ASSERT_TRUE(startWithProject(project, "packed.tproj", true));

    std::string report;
    auto placed = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 300 || image.height < 200) return false;
        const int32_t w = image.width, h = image.height;
        const int32_t frameHeight = w * 48 / 128;
        const int32_t cy = h / 2;
        const int32_t top = cy - frameHeight / 2;
        std::vector<TestUtil::ColourProbe> probes = {
            {w / 4, cy, Seen::red},         {w / 2 - 6, cy, Seen::red},      {w / 2 + 6, cy, Seen::green},
            {3 * w / 4, cy, Seen::green},   {w / 4, top + 6, Seen::red},     {3 * w / 4, top + frameHeight - 6, Seen::green},
        };
        if (top - 10 >= 2) probes.push_back({w / 2, top - 10, Seen::other});  // the background above the frame
        return TestUtil::probes_show(image, probes, &report);
    };
    EXPECT_TRUE(wait_for(placed, 90)) << report << "\n" << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
