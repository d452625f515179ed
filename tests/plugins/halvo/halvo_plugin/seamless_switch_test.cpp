// The relay switch of one link: which links move in place, the second link with the old keys,
// and the boundaries at which a switch completes.

#include <gtest/gtest.h>

#include "plugins/halvo/halvo_plugin/core/seamless_switch.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"

namespace Mirn::halvo_test {
namespace {

using halvo_plugin::Link;
using halvo_plugin::LinkKind;
using halvo_plugin::SeamlessSwitch;
using namespace std::chrono_literals;

// Drives SeamlessSwitch against a fake host with two links and checks both halves of its life:
// what start does to the links it is given, and when poll reports the switch as done. start either
// changes a link's relay address in place, leaving no entry, or adds a second link and returns an
// entry for it. That entry is then polled with the old link's index until it answers true. Time is
// simulated: start gets t0_ and poll gets t0_ plus an offset, so limits can be tested to the
// nanosecond without waiting.
class SeamlessSwitchTest : public testing::Test {
protected:
    void SetUp() override {
        host_.setLinkBindIps({"0.0.0.0", "0.0.0.0"});
        keyDir_ = *halvo_plugin::key_pair_path(true);
        relay_.address.ip = {203, 0, 113, 9};
        relay_.address.port = 7000;
        relay_.pub_key.bytes.fill(0x33);
    }
    // An empty vector means that the links were moved in place and nothing is left to poll. The 5s
    // given here is the same grace that the boundary test puts into its entry by hand.
    std::optional<std::vector<SeamlessSwitch>> start(LinkKind kind, const std::vector<Link>& moving) {
        std::optional<std::vector<SeamlessSwitch>> entries;
        with_update([&](const Sdk::UpdateParams& update) {
            halvo_plugin::PluginError error;
            entries = SeamlessSwitch::start(Sdk::LinkCalls(update, std::nullopt), relay_, kind, moving, keyDir_,
                                            {true, 5s}, t0_, &error);
        });
        return entries;
    }
    // The entry is taken by reference because poll keeps state in it between calls. An oldIndex of
    // nullopt stands for an old link that no longer exists.
    bool poll(SeamlessSwitch& entry, std::optional<uint32_t> oldIndex, std::chrono::nanoseconds at) {
        bool done = false;
        with_update([&](const Sdk::UpdateParams& update) {
            done = entry.poll(Sdk::LinkCalls(update, std::nullopt), oldIndex, t0_ + at);
        });
        return done;
    }
    // Looks the id up at the time of the call, so the host must already hold a link at index i.
    Link link(size_t i, LinkKind kind) { return Link::make(host_.links[i].id, kind, keyDir_); }

    PluginEnv env_;
    Mirn::Test::FakeHost& host_ = fresh_host(2);
    std::filesystem::path keyDir_;
    halvo_shared::RelayServerInfo relay_;
    const halvo_plugin::MonoTime t0_ = halvo_plugin::MonoClock::now();
};

TEST_F(SeamlessSwitchTest, MovesMonitorAndDirectLinksInPlaceAndOthersThroughASecondLinkWithTheOldKeys) {
    EXPECT_EQ(start(LinkKind::Monitor, {link(0, LinkKind::Monitor)})->size(), 0u);
    EXPECT_EQ(host_.links[0].destinationIp, "203.0.113.9");
    EXPECT_EQ(start(LinkKind::Relay, {link(1, LinkKind::Relay)})->size(), 0u);
    // Status 5 makes the link count as having a direct path, which is what sends a Control link
    // down the in-place branch.
    host_.links[0].p2pStatus = 5;
    EXPECT_EQ(start(LinkKind::Control, {link(0, LinkKind::Control)})->size(), 0u);
    EXPECT_NE(host_.logText().find("Old Control link has P2P, updating relay address in-place"), std::string::npos);
    // Three starts so far and still two links: none of them added a second one.
    EXPECT_EQ(host_.links.size(), 2u);

    // Link 1 has had no direct path set, so as a Control link it needs a second link. The flag is
    // set first so that its copy can be seen on the new link.
    host_.links[1].p2pEnabled = true;
    const Link old = link(1, LinkKind::Control);
    std::optional<std::vector<SeamlessSwitch>> entries = start(LinkKind::Control, {old});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    // Must hold before links[2] is read below.
    ASSERT_EQ(host_.links.size(), 3u);
    const SeamlessSwitch& e = entries->front();
    EXPECT_EQ(e.oldLinkId, old.id);
    EXPECT_EQ(e.newLink.id, host_.links[2].id);
    EXPECT_EQ(e.newLink.keys.secret, old.keys.secret);
    EXPECT_EQ(e.newLink.keys.publicKey, old.keys.publicKey);
    EXPECT_TRUE(host_.links[2].p2pEnabled);  // the old link's flag
    // The second link starts with its outgoing traffic held back.
    EXPECT_TRUE(host_.links[2].dropOutgoing);
    EXPECT_EQ(host_.links[2].destinationIp, "203.0.113.9");
}

TEST_F(SeamlessSwitchTest, CompletesAtItsBoundaries) {
    host_.links.push_back(Mirn::Test::FakeLink{});  // the second link, at index 2
    host_.links[2].id[0] = 0xEE;
    // Builds a fresh entry for each use, since a time point stored by an earlier poll would
    // otherwise carry over. The nullopt is that time point, not yet set.
    auto entry_for = [&] {
        return SeamlessSwitch{Link::make(host_.links[2].id, LinkKind::Control, keyDir_), t0_, 5s, std::nullopt,
                              host_.links[1].id, LinkKind::Control};
    };
    struct Case {
        const char* what;
        int64_t newAge, oldAge;
        std::chrono::nanoseconds at;
        bool oldPresent, done;
    };
    // The polls at 1s lie well inside the 5s grace, so there only the receive ages and the old
    // link's presence decide. The limits differ in kind: a new link receives below 10 s, while an
    // old one is silent only above 250 ms and the time-out comes only above 30 s.
    for (const Case& c : std::initializer_list<Case>{
             {"30 s exactly is not yet a time-out", INT64_MAX, 0, 30s, true, false},
             {"1 ns later it is", INT64_MAX, 0, 30s + 1ns, true, true},
             {"new link at 9,999,999,999 ns receives, old one gone", 9'999'999'999, 0, 1s, false, true},
             {"new link at 10 s does not receive", 10'000'000'000, 0, 1s, false, false},
             {"old link at 250 ms still receives", 0, 250'000'000, 1s, true, false},
             {"old link at 250 ms + 1 ns is silent", 0, 250'000'001, 1s, true, true},
         }) {
        SCOPED_TRACE(c.what);
        host_.links[2].sinceLastReceiveNs = c.newAge;
        host_.links[1].sinceLastReceiveNs = c.oldAge;
        SeamlessSwitch entry = entry_for();
        EXPECT_EQ(poll(entry, c.oldPresent ? std::optional<uint32_t>(1) : std::nullopt, c.at), c.done);
    }
    // Both receiving: the grace counts from the first poll that saw the new link receiving, and
    // keeps that time point when the new link pauses.
    host_.links[2].sinceLastReceiveNs = 0;
    host_.links[1].sinceLastReceiveNs = 0;
    SeamlessSwitch entry = entry_for();
    // Starts the grace at 2s, so it ends at 7s. One nanosecond earlier is still too soon, and 7s
    // exactly is enough. Had the pause at 4s cleared the time point, the grace would have begun
    // again at the next poll and the last one would fail.
    EXPECT_FALSE(poll(entry, 1, 2s));
    host_.links[2].sinceLastReceiveNs = INT64_MAX;
    EXPECT_FALSE(poll(entry, 1, 4s));
    host_.links[2].sinceLastReceiveNs = 0;
    EXPECT_FALSE(poll(entry, 1, 7s - 1ns));
    EXPECT_TRUE(poll(entry, 1, 7s));
    EXPECT_NE(host_.logText().find("Seamless Control relay switch: new link has handshake, completing switch"), std::string::npos);
}

}  // namespace
}  // namespace Mirn::halvo_test
