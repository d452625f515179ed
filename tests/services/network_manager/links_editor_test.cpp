// The links editor: its rules for new links, bonding groups, headers and key pair paths, and the
// editor itself in real ImGui frames over a real link layer (links added and removed through its
// buttons reach the link layer at the next update; a refused link shows its error).

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/imgui_harness.h"
#include "services/network_manager/network_manager_impl.h"
#include "tests/services/network_manager/service_fixture.h"
#include "tunnel/key_pair_file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;
using Transport::TestSupport::RawUdp;

Config::LinkSettings in_group(int32_t group) {
    Config::LinkSettings link;
    link.bonding_group = group;
    return link;
}

TEST(LinksEditorRules, NextBondingGroupFillsTheFirstGapBelowTheLargest) {
    struct Case {
        std::vector<int32_t> used;
        int32_t next;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{0, 1, 3}, 2}, {{0, 1, 2}, 3}, {{5}, 0}, {{}, 0}, {{-1}, 0}, {{3, 3, 0}, 1}}) {
        std::vector<Config::LinkSettings> links;
        for (int32_t g : c.used) links.push_back(in_group(g));
        EXPECT_EQ(next_bonding_group(links), c.next) << ::testing::PrintToString(c.used);
    }
}

TEST(LinksEditorRules, NewLinksStartFromTheDefaultOrCopyTheFirst) {
    std::vector<Config::LinkSettings> links;
    const Config::LinkSettings first = new_editor_link(links, false);
    EXPECT_EQ(first.mode, Config::LinkMode::receiver);
    EXPECT_EQ(first.bonding_group, -1);
    EXPECT_EQ(first.receive_port, 47000);
    EXPECT_EQ(first.bind_ip, "0.0.0.0");
    EXPECT_EQ(first.destination_ip, "127.0.0.1");
    EXPECT_TRUE(first.p2p_settings.enable);
    EXPECT_EQ(first.p2p_settings.stun_server.substr(first.p2p_settings.stun_server.rfind(':')), ":19302");
    EXPECT_FALSE(first.uuid.isNil());
    EXPECT_EQ(new_editor_link(links, true).mode, Config::LinkMode::sender);

    links.push_back(first);
    links[0].name = "uplink";
    links[0].receive_port = 5000;
    const Config::LinkSettings second = new_editor_link(links, true);
    EXPECT_NE(second.uuid, first.uuid);
    EXPECT_EQ(second.bonding_group, 0);
    EXPECT_EQ(second.mode, Config::LinkMode::receiver);  // the first link's mode, whatever the side
    EXPECT_EQ(second.name, "uplink");
    EXPECT_EQ(second.receive_port, 5000);
}

TEST(LinksEditorRules, HeadersNameKindIndexAddressesAndName) {
    Config::LinkSettings responder;
    responder.mode = Config::LinkMode::receiver;
    EXPECT_EQ(link_header(responder, std::nullopt), "Link #- (0.0.0.0:47000) ");
    responder.bind_ip = "";
    EXPECT_EQ(link_header(responder, 2u), "Link #2 (0.0.0.0:47000) ");
    Config::LinkSettings relay;
    relay.is_relay_link = true;
    relay.name = "a";
    relay.bind_ip = "127.0.0.1";
    relay.destination_ip = "10.0.0.2";
    relay.destination_port = 5000;
    EXPECT_EQ(link_header(relay, 3u), "Relay Link #3 (127.0.0.1 -> 10.0.0.2:5000) [a]");
    EXPECT_STREQ(link_mode_label(Config::LinkMode::receiver), "Responder");
    EXPECT_STREQ(link_mode_label(Config::LinkMode::sender), "Initiator");
    EXPECT_STREQ(display_mode_label(1), "Bitrate (Kbps)");
}

TEST(LinksEditorRules, PeerToPeerSectionsAgreeOnEnableServerAndSubnets) {
    Config::LinkP2PSettings a, b;
    b.stun_server = "stun.example.org:3478";
    EXPECT_FALSE(same_p2p_settings(a, b));
    b.stun_server = a.stun_server;
    EXPECT_TRUE(same_p2p_settings(a, b));
    b.excluded_subnets = {"10.0.0.0/8"};
    EXPECT_FALSE(same_p2p_settings(a, b));
}

TEST(LinksEditorRules, GeneratedKeyPairsAreStoredRelativeToTheProjectWithJson) {
    const std::string project = TestUtil::make_temp_dir("links_editor_keys") + "/";
    std::filesystem::create_directories(project + "keys");
    GuiOpenFileResult inside;
    inside.status = kFileDialogChosen;
    inside.path = project + "keys/station";
    inside.relativePath = "keys/station";
    const GeneratedKeyPairPaths paths = generated_key_pair_paths(inside, project);
    EXPECT_EQ(paths.setting, "keys/station.json");
    EXPECT_EQ(paths.file, project + "keys/station.json");
    // The file written there is the one the link layer reads back through the stored path.
    Tunnel::WgError error;
    ASSERT_TRUE(Tunnel::write_key_pair_file(paths.file, Tunnel::KeyPair::generate(), error)) << error.text();
    EXPECT_TRUE(Tunnel::read_key_pair(path_resolve(paths.setting, project), error));

    GuiOpenFileResult outside;
    outside.path = "/elsewhere/k.json";
    outside.relativePath = "/elsewhere/k.json";
    EXPECT_EQ(generated_key_pair_paths(outside, project).setting, "/elsewhere/k.json");
    EXPECT_EQ(generated_key_pair_paths(outside, project).file, "/elsewhere/k.json");
}

class LinksEditor : public TestUtil::NetworkManagerService {
protected:
    void draw() { station_.drawLinksGui(stationLinks_, false); }
    ImGuiID id(std::initializer_list<const char*> scopes) { return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes); }
    ImGuiHarness gui_;
};

TEST_F(LinksEditor, AddAndRemoveThroughTheButtonsReachTheLinkLayer) {
    gui_.frame([&] { draw(); });
    gui_.activate(id({"Add Link"}), [&] { draw(); });
    ASSERT_EQ(stationLinks_.size(), 1u);
    EXPECT_EQ(stationLinks_[0].mode, Config::LinkMode::receiver);
    EXPECT_EQ(stationLinks_[0].bonding_group, -1);
    gui_.activate(id({"Add Link"}), [&] { draw(); });
    ASSERT_EQ(stationLinks_.size(), 2u);
    EXPECT_EQ(stationLinks_[1].bonding_group, 0);
    EXPECT_NE(stationLinks_[1].uuid, stationLinks_[0].uuid);

    // Usable ports on 127.0.0.1; the second link is refused and shows its error under its header.
    stationLinks_[0].bind_ip = "127.0.0.1";
    stationLinks_[0].receive_port = RawUdp::freePort();
    stationLinks_[0].p2p_settings.enable = false;
    stationLinks_[1].bind_ip = "not an address";
    ASSERT_TRUE(run_until([&] { return station_.threadedApi()->linkCount() == 1; }));
    EXPECT_EQ(station_.threadedApi()->linkError(stationLinks_[1].uuid).code, 2);
    gui_.frames(2, [&] { draw(); });

    // Open the first link's node and press its "Remove Link".
    const std::string uuid = stationLinks_[0].uuid.toString();
    gui_.activate(id({uuid.c_str(), "link"}), [&] { draw(); });
    gui_.activate(id({uuid.c_str(), "link", "Remove Link"}), [&] { draw(); });
    ASSERT_EQ(stationLinks_.size(), 1u);
    EXPECT_EQ(stationLinks_[0].bind_ip, "not an address");
    ASSERT_TRUE(run_until([&] { return station_.threadedApi()->linkCount() == 0; }));

    // Sixteen links: no more "Add Link".
    while (stationLinks_.size() < 16) stationLinks_.push_back(new_editor_link(stationLinks_, false));
    gui_.frame([&] { draw(); });
    gui_.activate(id({"Add Link"}), [&] { draw(); });
    EXPECT_EQ(stationLinks_.size(), 16u);
}

TEST_F(LinksEditor, TheCommonPeerToPeerSectionOnlyWhileEveryLinkAgrees) {
    stationLinks_ = {new_editor_link({}, false)};
    stationLinks_.push_back(new_editor_link(stationLinks_, false));
    stationLinks_[1].p2p_settings.stun_server = "stun.example.org:3478";
    gui_.frame([&] { draw(); });
    gui_.activate(id({"Common Encryption Settings"}), [&] { draw(); });
    // A tree node that is drawn opens when activated (its state is stored); one that is not
    // drawn keeps no state.
    const ImGuiID p2p = id({"Common Encryption Settings", "P2P"});
    auto opened = [&] { return ImGuiHarness::window()->DC.StateStorage->GetInt(p2p, 0) != 0; };
    gui_.activate(p2p, [&] { draw(); });
    EXPECT_FALSE(opened());
    stationLinks_[1].p2p_settings.stun_server = stationLinks_[0].p2p_settings.stun_server;
    gui_.activate(p2p, [&] { draw(); });
    EXPECT_TRUE(opened());
    // Its check box now applies to every link.
    gui_.activate(id({"Common Encryption Settings", "P2P", "Enable", "##checkbox"}), [&] { draw(); });
    EXPECT_FALSE(stationLinks_[0].p2p_settings.enable);
    EXPECT_FALSE(stationLinks_[1].p2p_settings.enable);
}

TEST_F(LinksEditor, LinkStatsSwitchAndTheStatsNodeDrawWithRealTraffic) {
    connect();
    const std::string uuid = stationLinks_[0].uuid.toString();
    gui_.frame([&] { draw(); });
    gui_.activate(id({uuid.c_str(), "link"}), [&] { draw(); });
    gui_.activate(id({uuid.c_str(), "link", "Stats"}), [&] { draw(); });
    EXPECT_FALSE(station_.linkStatsEnabled());
    gui_.activate(id({uuid.c_str(), "link", "Stats", "Enable Link Stats", "##checkbox"}), [&] { draw(); });
    EXPECT_TRUE(station_.linkStatsEnabled());
    // Traffic, images and plots in the open node for a while: nothing to assert but that the
    // frames with rates, the image and the tooltip texts are drawn without fault.
    // The image follows the link's statistics pass; a loaded machine can take seconds to get there.
    // Frames go on coming until it is drawn: the link records packets only from the update after
    // the switch, and a receive thread may take the first ones before it.
    uint16_t frame = 1;
    ASSERT_TRUE(run_until([&] {
        for (int p = 0; p < 3; ++p) sendLltp(frame);
        ++frame;
        gui_.frame([&] { draw(); });
        return station_.linkStatImage(0).valid();
    }, std::chrono::seconds(20)));
    gui_.frames(3, [&] { draw(); });
}

}  // namespace
}  // namespace Mirn
