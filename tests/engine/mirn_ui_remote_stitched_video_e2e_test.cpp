// A remote stitched video in the real mirn_ui: a stand-in streamer process (remote_streamer_peer)
// sends two packed videos over a peer link on 127.0.0.1 and serves the configuration of a
// stitched panorama of two streams (output alignment ids 1 and 258). The station asks for it,
// clones the two packed videos and draws the stitched picture; when the streamer says the
// panorama changed, the station asks again. A streamer configurator sits in the same project (its
// window opens only from the editor; here it just runs every frame without a client).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "plugin_sdk/support/child_process.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

Config::ProjectSettings remote_stitched_project(uint16_t port, const Uuid& remote) {
    Config::EntitySettings stitched;
    stitched.id = "Remote panorama";
    stitched.type = Config::EntityType::remote_stitched_video;
    stitched.typeData.remote_stitched_video().remote_stitched_video = remote;  // its streamer is found

    Config::EntitySettings configurator;
    configurator.id = "Configurator";
    configurator.type = Config::EntityType::streamer_configurator;

    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(TestUtil::remote_streamer_record(port));
    scene.root_entity.children.push_back(stitched);
    scene.root_entity.children.push_back(configurator);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

// Pixels of the video: coloured ones. The background (a grey gradient around the horizon) and a
// stream without a picture are grey or black.
int32_t coloured_pixels(const TestUtil::WindowPixels& image) {
    int32_t count = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            if (spread > 30) ++count;
        }
    }
    return count;
}

// What the stand-in streamer printed so far: the milliseconds (since its start) of each
// configuration request and the entity each asked for, and when it said the panorama changed
// (-1: not yet).
struct PeerReport {
    std::vector<std::pair<int, std::string>> requests;
    int changeAt = -1;
    bool askedAfterChange() const {
        return changeAt >= 0 && std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.first >= changeAt; });
    }
};

PeerReport read_peer_report(const std::string& path) {
    PeerReport report;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, uuid;
        int ms = 0;
        words >> key >> ms >> uuid;
        if (key == "config-request") {
            report.requests.emplace_back(ms, uuid);
        } else if (key == "change-sent") {
            report.changeAt = ms;
        }
    }
    return report;
}

class MirnUiRemoteStitchedVideo : public TestUtil::MirnUi {};

TEST_F(MirnUiRemoteStitchedVideo, TheStreamersPanoramaIsRequestedClonedAndDrawn) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const Uuid remote = Uuid::generate();
    const std::string projectPath = root_ + "/remote_stitched.tproj";
    ASSERT_TRUE(remote_stitched_project(port, remote).save(projectPath.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";

    // The streamer runs until the station has drawn the panorama and asked again after the change
    // notice, which it sends a second after its first answer: at a load of 100 the station's
    // first frame came some 10 s after its start.
    const std::string report = root_ + "/peer.txt";
    std::vector<std::string> arguments = TestUtil::peer_arguments(port, frames);
    arguments.insert(arguments.end(), {"--serve-config", remote.toString() + ":1,258", "--change-at", "1"});
    Mirn::Test::ChildProcess peer(REMOTE_STREAMER_PEER, arguments, report);
    ASSERT_TRUE(peer.started());
    TestUtil::WindowPixels image;
    // A tenth of the window in colour: the stitched picture fills the view.
    const bool shown =
        wait_for([&] { return grabWindow(image) && coloured_pixels(image) > image.width * image.height / 10; }, 60);
    EXPECT_TRUE(shown) << log_text(data_);
    const bool askedAgain = wait_for([&] { return read_peer_report(report).askedAfterChange(); }, 60);
    EXPECT_EQ(peer.finish(30), 0);

    // The station's configuration requests: some before the first answer, at least one after the
    // change notice, all for the served panorama.
    const PeerReport told = read_peer_report(report);
    ASSERT_FALSE(told.requests.empty()) << log_text(data_);
    for (const auto& [ms, uuid] : told.requests) EXPECT_EQ(uuid, remote.toString()) << ms;
    ASSERT_GE(told.changeAt, 0);
    EXPECT_TRUE(askedAgain && told.askedAfterChange()) << "the change notice brings a new request\n"
                                                       << TestUtil::read_text(report);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
