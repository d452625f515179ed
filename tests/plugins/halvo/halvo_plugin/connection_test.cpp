// An operator session's links on a remote streamer's link table: set-up of control (with its
// relay link) and monitor sessions, the traffic check, and the operator's relay switches.

#include <gtest/gtest.h>

#include "plugins/halvo/halvo_plugin/core/connection.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"

namespace Mirn::halvo_test {
namespace {

using halvo_plugin::LinkKind;
using halvo_plugin::SessionLinks;
using namespace std::chrono_literals;

constexpr const char* kEntity = "5d1c9a3e-7b2f-4e6a-9c0d-00000000e002";

class OperatorSession : public testing::Test {
protected:
    void SetUp() override {
        host_.applicationType = 0;
        host_.remoteLinks[kEntity] = std::vector<Mirn::Test::FakeLink>(3);  // links left from before
        keyDir_ = *halvo_plugin::key_pair_path(false);
        relay_.address.ip = {192, 0, 2, 40};
        relay_.address.port = 5100;
        relay_.pub_key.bytes.fill(0x61);
        session_.entity = kEntity;
        for (int i = 0; i < 2; ++i) session_.keyPairs.push_back(*halvo_plugin::KeyPair::generate());
        session_.createdAt = t0_;
    }
    std::vector<Mirn::Test::FakeLink>& links() { return host_.remoteLinks[kEntity]; }
    template <typename Body>
    void update(Body&& body) {
        with_update([&](const Sdk::UpdateParams& u) { body(u); });
    }

    PluginEnv env_;
    Mirn::Test::FakeHost& host_ = fresh_host(0);
    std::filesystem::path keyDir_;
    halvo_shared::RelayServerInfo relay_;
    SessionLinks session_;
    const halvo_plugin::MonoTime t0_ = halvo_plugin::MonoClock::now();
};

TEST_F(OperatorSession, SetsUpControlLinksAndKeepsThemWhenTheRelayKeyCannotBeSent) {
    halvo_client::HalvoClient client = halvo_client::HalvoClient::New::create("127.0.0.1:1", test_config(), nullptr, false);
    SessionLinks noEntity = session_;
    noEntity.entity.reset();
    host_.clearLogs();
    update([&](const Sdk::UpdateParams& u) { EXPECT_TRUE(halvo_plugin::send_relay_response(noEntity, u, client, relay_, keyDir_)); });
    EXPECT_FALSE(noEntity.linksEstablished);
    EXPECT_TRUE(calls_starting(host_, "link_count").empty());

    session_.setupRelay = relay_;
    session_.setupRelay->address.port = 5200;
    update([&](const Sdk::UpdateParams& u) { EXPECT_TRUE(halvo_plugin::send_relay_response(session_, u, client, relay_, keyDir_)); });
    EXPECT_TRUE(session_.linksEstablished);
    ASSERT_EQ(session_.links.size(), 2u);  // the relay link's key could not be sent: no record
    EXPECT_EQ(session_.links[0].kind, LinkKind::Control);
    EXPECT_EQ(session_.links[0].keys.secret, session_.keyPairs[0].secret);
    ASSERT_EQ(links().size(), 3u);  // the old three removed; two control links and the relay link
    EXPECT_TRUE(links()[0].sendToRelay);
    EXPECT_TRUE(links()[2].toRelay);
    EXPECT_EQ(links()[2].destinationPort, 5200);
    EXPECT_EQ(links()[0].internalSourceIp, "10.0.0.0");  // the operator's end
    EXPECT_NE(host_.logText().find("Failed to send relay response: Halvo Client is not authenticated"), std::string::npos);
}

TEST_F(OperatorSession, AMonitorSessionEndsWithOneMonitorLink) {
    update([&](const Sdk::UpdateParams& u) { EXPECT_TRUE(halvo_plugin::setup_links(session_, u, relay_, keyDir_)); });
    ASSERT_EQ(session_.links.size(), 1u);
    EXPECT_EQ(session_.links[0].kind, LinkKind::Monitor);
    ASSERT_EQ(links().size(), 1u);
    EXPECT_FALSE(links()[0].sendToRelay);
    EXPECT_TRUE(links()[0].dropOutgoing);  // operator application
}

TEST_F(OperatorSession, ChecksTrafficOnceASecondAfterTheFirstTenSeconds) {
    auto check = [&](std::chrono::nanoseconds at) {
        Sdk::LinkAnswer<bool> answer;
        host_.clearLogs();
        update([&](const Sdk::UpdateParams& u) { answer = halvo_plugin::check_links(session_, u, t0_ + at); });
        EXPECT_EQ(answer.error, 0);
        return std::make_pair(answer.value.value_or(false), host_.calls().size());
    };
    session_.lastTraffic = t0_ + 5s;
    EXPECT_EQ(check(9s), std::make_pair(true, size_t{0}));  // the first 10 s: no host call
    EXPECT_EQ(check(10s).first, true);
    EXPECT_EQ(check(10s + 999ms).second, 0u);                // within 1 s of the last check
    links()[1].sinceLastReceiveNs = 999'999'999;            // traffic in the last second
    EXPECT_EQ(check(11s), std::make_pair(true, size_t{4}));  // count and one statistics record a link
    links()[1].sinceLastReceiveNs = INT64_MAX;              // all without receive statistics
    EXPECT_TRUE(check(20s).first);
    EXPECT_TRUE(check(21s - 1ns).first);
    EXPECT_FALSE(check(22s).first);  // 10 s and more since the last traffic
}

TEST_F(OperatorSession, RelaySwitchesMoveInPlaceOrThroughSecondLinksAndCancelEachOther) {
    update([&](const Sdk::UpdateParams& u) { EXPECT_TRUE(halvo_plugin::setup_links(session_, u, relay_, keyDir_)); });
    halvo_shared::RelayServerInfo moved = relay_;
    moved.address.ip = {192, 0, 2, 41};
    update([&](const Sdk::UpdateParams& u) {
        EXPECT_TRUE(halvo_plugin::start_seamless_switch(session_, u, moved, keyDir_, LinkKind::Monitor, t0_));
    });
    EXPECT_FALSE(session_.pendingSwitches[1]);  // in place: no pending switch, the relay taken at once
    EXPECT_EQ(session_.relayServerInfo, moved);
    EXPECT_EQ(links()[0].destinationIp, "192.0.2.41");

    session_.links[0].kind = LinkKind::Control;  // a control link without a direct path
    update([&](const Sdk::UpdateParams& u) {
        EXPECT_TRUE(halvo_plugin::start_seamless_switch(session_, u, relay_, keyDir_, LinkKind::Control, t0_));
    });
    ASSERT_TRUE(session_.pendingSwitches[0]);
    ASSERT_EQ(links().size(), 2u);
    EXPECT_FALSE(links()[1].dropOutgoing);  // the operator's second links send at once
    update([&](const Sdk::UpdateParams& u) {
        EXPECT_TRUE(halvo_plugin::start_seamless_switch(session_, u, moved, keyDir_, LinkKind::Control, t0_));
    });
    EXPECT_NE(host_.logText().find("Cancelling previous pending Control seamless switch before starting a new one"),
              std::string::npos);
    ASSERT_EQ(links().size(), 2u);  // the first second link removed, a new one made
    EXPECT_EQ(links()[1].destinationIp, "192.0.2.41");
    EXPECT_EQ(session_.relayServerInfo, moved);

    links()[1].sinceLastReceiveNs = 1000;  // the new link receives, the old one never did
    update([&](const Sdk::UpdateParams& u) { halvo_plugin::update_relay_link(session_, u, t0_ + 1s); });
    EXPECT_FALSE(session_.pendingSwitches[0]);
    ASSERT_EQ(session_.links.size(), 1u);
    ASSERT_EQ(links().size(), 1u);
    EXPECT_EQ(session_.links[0].id, links()[0].id);
    EXPECT_EQ(links()[0].destinationIp, "192.0.2.41");
}

}  // namespace
}  // namespace Mirn::halvo_test
