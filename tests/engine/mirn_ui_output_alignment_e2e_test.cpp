// An output alignment in the real mirn_ui: the project holds a remote streamer entity (whose peer
// link on 127.0.0.1 reaches a stand-in process, remote_streamer_peer) and an Output Alignment over
// two flat videos without ids. Once the desktop camera has drawn, the alignment gives the videos
// ids 1 and 2 and tells every peer link; the stand-in prints what it received.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "entity/remote_streamer/support/peer_support.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"

namespace Mirn {
namespace {

using TestUtil::log_text;

Config::EntitySettings flat_video(const std::string& name) {
    Config::EntitySettings video;
    video.id = name;
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video.pv;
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

class MirnUiOutputAlignment : public TestUtil::MirnUi {};

TEST_F(MirnUiOutputAlignment, APeerOnLoopbackIsToldTheIdsOfTheAlignedVideos) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const std::string projectPath = root_ + "/alignment.tproj";
    ASSERT_TRUE(alignment_project(port).save(projectPath.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";

    const std::string report = root_ + "/peer.txt";
    const std::string command = std::string(REMOTE_STREAMER_PEER) + " --dest 127.0.0.1:" + std::to_string(port) +
                                " --frame-file " + frames + " --packed-size 192x64 --fps 30 --seconds 6 > " + report;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0);

    // "alignment-received MS NAME ID": the assigned ids arrive (the first message may still carry 0).
    std::set<std::string> told;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, name;
        int ms = 0, id = -1;
        words >> key >> ms >> name >> id;
        if (key == "alignment-received") told.insert(name + " " + std::to_string(id));
    }
    EXPECT_TRUE(told.count("Front 1")) << log_text(data_);
    EXPECT_TRUE(told.count("Rear 2")) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
