// The link helpers against the fake host's link table: the order and values of a link's whole
// configuration, the key-pair file, retargeting, removal, reset and the error texts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "plugin_sdk/uuid_parse.h"
#include "plugins/halvo/halvo_plugin/core/links.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "utils/plain/base64.h"

namespace Mirn::halvo_test {
namespace {

using halvo_plugin::Link;
using halvo_plugin::LinkKind;

// The single key byte fills the whole public key, so relays made with different values can be told
// apart by the key a link ends up allowing.
halvo_shared::RelayServerInfo relay_at(std::array<uint8_t, 4> ip, uint16_t port, uint8_t key) {
    halvo_shared::RelayServerInfo relay;
    std::copy(ip.begin(), ip.end(), relay.address.ip.begin());
    relay.address.port = port;
    relay.pub_key.bytes.fill(key);
    return relay;
}

// Gives each test a new environment and a host with six links of its own. Links are reached
// through the fake host's table, and tests read results from that table or from the calls the host
// logged.
class LinkHelpers : public testing::Test {
protected:
    void SetUp() override {
        // One link is made per bind address, so six addresses give the indexes 0 to 5.
        host_.setLinkBindIps(std::vector<std::string>(6, "0.0.0.0"));
        keyDir_ = halvo_plugin::key_pair_path(true);
        // A fatal failure in SetUp keeps the test body from running, which matters because linkAt
        // dereferences keyDir_ without a check.
        ASSERT_TRUE(keyDir_);
    }
    // The link keeps the id found at this index, not the index. The helpers ask the host for the
    // index again, so a link stays valid when others before it go, and fails the lookup once its
    // own entry is gone.
    Link linkAt(size_t index, LinkKind kind) { return Link::make(host_.links[index].id, kind, *keyDir_); }
    // The calls of one helper, from a clean log.
    template <typename Body>
    std::vector<std::string> callsOf(Body&& body) {
        // Clearing first means the returned list holds the body's calls alone. The nullopt stands
        // for the host's own links rather than a remote streamer's, and shows as "(null)" in the
        // logged calls.
        host_.clearLogs();
        with_update([&](const Sdk::UpdateParams& update) { body(Sdk::LinkCalls(update, std::nullopt)); });
        return host_.calls();
    }

    // Members are built in this order and destroyed in reverse, so the environment is in place
    // before the host is prepared and outlives the other members.
    PluginEnv env_;
    Mirn::Test::FakeHost& host_ = fresh_host(2);
    std::optional<std::filesystem::path> keyDir_;
};

// Compares every host call of one configuration, in order, then configures the same index on a
// remote streamer's table to see the two tunnel addresses change places.
TEST_F(LinkHelpers, ConfiguresAControlLinkInTheOrderAToQWithMirroredTunnelAddresses) {
    const Link link = linkAt(5, LinkKind::Control);
    const halvo_shared::RelayServerInfo relay = relay_at({192, 0, 2, 7}, 4000, 0x11);
    const std::string id = halvo_plugin::link_id_text(link.id);
    const std::string key = link.keyFile.string();
    const std::vector<std::string> calls = callsOf([&](const Sdk::LinkCalls& links) {
        EXPECT_TRUE(halvo_plugin::configure_link(link, links, relay));
    });
    // The index is looked up once and the calls after it use it. Both clear calls come before
    // their adds, since otherwise subnets or keys from an earlier configuration would stay allowed
    // beside the new ones. For index 5 the addresses end in 2 * 5 = 10 and 2 * 5 + 1 = 11.
    const std::vector<std::string> expected = {
        "link_index (null) " + id,
        "set_link_drop_outgoing_packets 0 (null) 5",
        "set_link_to_relay_link 0 (null) 5",
        "set_link_send_to_relay 1 (null) 5",
        "set_link_p2p_enabled 1 (null) 5",
        "clear_link_p2p_excluded_subnets (null) 5",
        "add_link_p2p_excluded_subnet 100.64.0.0/10 (null) 5",
        "add_link_p2p_excluded_subnet fd7a:115c:a1e0::/48 (null) 5",
        "set_link_destination_ip 192.0.2.7 (null) 5",
        "set_link_destination_port 4000 (null) 5",
        "set_link_mode 1 (null) 5",
        "set_link_encryption_enabled 1 (null) 5",
        "clear_link_encryption_allowed_public_keys (null) 5",
        "add_link_encryption_allowed_public_key " + b64(relay.pub_key.bytes) + " (null) 5",
        "set_link_encryption_private_key_path " + key + " (null) 5",
        // The vehicle's end: source 2i + 1, destination 2i (the operator's are the other way round).
        "set_link_encryption_internal_source_ip 10.0.0.11 (null) 5",
        "set_link_encryption_internal_destination_ip 10.0.0.10 (null) 5",
    };
    EXPECT_EQ(calls, expected);

    // The operator's end of the same link index, on a remote streamer's links: mirrored.
    const std::string entity = "0e5c2f4a-2b1d-4c3e-8f00-00000000e001";
    host_.remoteLinks[entity] = std::vector<Mirn::Test::FakeLink>(6);
    // The ids run from 0xA0 to 0xA5, so looking up the sixth link's id can give index 5 only.
    for (size_t i = 0; i < 6; ++i) host_.remoteLinks[entity][i].id[0] = static_cast<uint8_t>(0xA0 + i);
    const Link remote = Link::make(host_.remoteLinks[entity][5].id, LinkKind::Control, *keyDir_);
    host_.clearLogs();
    // callsOf cannot be used here because it passes no entity. The host's application type is left
    // as it was, so the entity alone is what swaps source and destination.
    with_update([&](const Sdk::UpdateParams& update) {
        EXPECT_TRUE(halvo_plugin::configure_link(remote, Sdk::LinkCalls(update, entity), relay));
    });
    EXPECT_EQ(host_.remoteLinks[entity][5].internalSourceIp, "10.0.0.10");
    EXPECT_EQ(host_.remoteLinks[entity][5].internalDestinationIp, "10.0.0.11");
    // The host's own link 5 must keep its addresses: configuring the remote table may not spill
    // over into the local one.
    EXPECT_EQ(host_.links[5].internalSourceIp, "10.0.0.11");
    EXPECT_EQ(host_.links[5].internalDestinationIp, "10.0.0.10");
    // The even address comes first in the pair and the odd one second, whichever end asks. Index
    // 127 gives 254 and 255, the last pair that fits; index 128 would need 256 and has no result.
    EXPECT_EQ(halvo_plugin::internal_addresses(5), std::make_pair(std::string("10.0.0.10"), std::string("10.0.0.11")));
    EXPECT_EQ(halvo_plugin::internal_addresses(0), std::make_pair(std::string("10.0.0.0"), std::string("10.0.0.1")));
    EXPECT_EQ(halvo_plugin::internal_addresses(127), std::make_pair(std::string("10.0.0.254"), std::string("10.0.0.255")));
    EXPECT_FALSE(halvo_plugin::internal_addresses(128));
    EXPECT_EQ(host_.links[5].allowedKeys, std::vector<std::string>{b64(relay.pub_key.bytes)});
}

TEST_F(LinkHelpers, SetsTheRelayFlagsOfEachKindByApplication) {
    struct Case {
        LinkKind kind;
        int32_t application;
        bool drop, toRelay, sendToRelay, p2p;
    };
    // Only the drop flag depends on the application: application 0 drops outgoing packets on Relay
    // and Monitor links, application 2 does not, and Control links are the same on both.
    // Peer-to-peer and sending to the relay belong to Control links alone.
    for (const Case c : {Case{LinkKind::Control, 0, false, false, true, true}, Case{LinkKind::Control, 2, false, false, true, true},
                         Case{LinkKind::Relay, 0, true, true, false, false}, Case{LinkKind::Relay, 2, false, true, false, false},
                         Case{LinkKind::Monitor, 0, true, false, false, false}, Case{LinkKind::Monitor, 2, false, false, false, false},
                         Case{LinkKind::NotConnected, 0, true, false, false, false}}) {
        SCOPED_TRACE(std::string(halvo_plugin::link_kind_text(c.kind)) + " on " + std::to_string(c.application));
        host_.applicationType = c.application;
        // Every case configures link 0 again without resetting the host, so a configuration has to
        // write false as well as true. The first Relay case, for one, must turn off the
        // peer-to-peer flag that the Control cases left on.
        const Link link = linkAt(0, c.kind);
        callsOf([&](const Sdk::LinkCalls& links) {
            EXPECT_TRUE(halvo_plugin::configure_link(link, links, relay_at({10, 1, 2, 3}, 9, 1)));
        });
        const Mirn::Test::FakeLink& l = host_.links[0];
        EXPECT_EQ(l.dropOutgoing, c.drop);
        EXPECT_EQ(l.toRelay, c.toRelay);
        EXPECT_EQ(l.sendToRelay, c.sendToRelay);
        EXPECT_EQ(l.p2pEnabled, c.p2p);
        EXPECT_TRUE(l.encryption);
        EXPECT_EQ(l.mode, 1);
    }
}

TEST_F(LinkHelpers, WritesTheKeyPairFileForThisUserOnly) {
    const Link link = linkAt(2, LinkKind::Monitor);
    for (int round = 0; round < 2; ++round) {  // a second configuration rewrites the same file
        callsOf([&](const Sdk::LinkCalls& links) {
            EXPECT_TRUE(halvo_plugin::configure_link(link, links, relay_at({10, 1, 2, 3}, 9, 1)));
        });
    }
    EXPECT_EQ(link.keyFile.filename().string(), "link_" + halvo_plugin::link_id_text(link.id));
    EXPECT_EQ(halvo_plugin::link_id_text(link.id).size(), 36u);
    const std::string text = PluginEnv::read(link.keyFile.string());
    // The exact text is compared, so the private key comes first and there is no white space or
    // final line break.
    EXPECT_EQ(text, "{\"private_key\":\"" + b64(link.keys.secret) + "\",\"public_key\":\"" + b64(link.keys.publicKey) + "\"}");
    const nlohmann::json json = nlohmann::json::parse(text);
    // Base64 turns 32 bytes into 44 characters: ten groups of three bytes and one padded group of
    // two make 11 * 4.
    EXPECT_EQ(json.at("private_key").get<std::string>().size(), 44u);
    EXPECT_EQ(json.at("public_key").get<std::string>().size(), 44u);
    struct stat file {}, dir {};
    ASSERT_EQ(::stat(link.keyFile.c_str(), &file), 0);
    ASSERT_EQ(::stat(keyDir_->c_str(), &dir), 0);
    // The mask removes the file type bits that st_mode also holds, leaving the permissions: read
    // and write for the owner on the file, and full access for the owner alone on the folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    // The public half belongs to the secret (X25519).
    std::array<uint8_t, 32> derived{};
    ASSERT_TRUE(halvo_client::x25519_public_key(link.keys.secret, derived));
    EXPECT_EQ(derived, link.keys.publicKey);
}

TEST_F(LinkHelpers, RefusesALinkIndexWhoseTunnelAddressWouldLeaveTheOctet) {
    // 129 links are needed for index 128 to exist. Its lower address would end in 2 * 128 = 256,
    // so the refusal comes from the address range and not from a failed lookup.
    host_.setLinkBindIps(std::vector<std::string>(129, "0.0.0.0"));
    const Link link = linkAt(128, LinkKind::Control);
    callsOf([&](const Sdk::LinkCalls& links) {
        const halvo_plugin::PluginResult r = halvo_plugin::configure_link(link, links, relay_at({10, 1, 2, 3}, 9, 1));
        // A fatal assertion inside a lambda leaves just the lambda; the check after callsOf still
        // runs.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error.text(), "Link Error: `MirnLinkErrorInvalidLinkIndex`");
    });
    // No tunnel address may be written for a refused index, not even one of the two.
    EXPECT_TRUE(host_.links[128].internalSourceIp.empty());
}

// Takes one link through its life on a single host, so each step starts from what the step before
// left: added, pointed at another relay, turned into a monitor link, reset along with the others.
TEST_F(LinkHelpers, AddsRetargetsMakesMonitorRemovesAndResets) {
    halvo_plugin::KeyPair keys = *halvo_plugin::KeyPair::generate();
    std::optional<Link> added;
    callsOf([&](const Sdk::LinkCalls& links) {
        halvo_plugin::PluginError error;
        added = halvo_plugin::get_or_add_link(links, LinkKind::Control, keys, *keyDir_, &error);
    });
    ASSERT_TRUE(added);
    // The new link is appended after the six from SetUp, at index 6, and its id is then asked from
    // the host by that index. Encryption is already on, before the link has been configured.
    ASSERT_EQ(host_.links.size(), 7u);
    EXPECT_EQ(added->id, host_.links[6].id);
    EXPECT_TRUE(host_.links[6].encryption);
    EXPECT_TRUE(has_call(host_, "link_id_at (null) 6"));
    EXPECT_FALSE(std::filesystem::exists(added->keyFile));  // no file before configuration

    const halvo_shared::RelayServerInfo moved = relay_at({198, 51, 100, 1}, 5000, 0x22);
    const std::vector<std::string> retarget = callsOf([&](const Sdk::LinkCalls& links) {
        EXPECT_TRUE(halvo_plugin::update_link_destination(*added, links, moved));
    });
    // Five calls, against the seventeen of a full configuration: only the destination and the
    // relay's key change, and the link keeps its flags, tunnel addresses and key file setting.
    EXPECT_EQ(retarget.size(), 5u);
    EXPECT_EQ(host_.links[6].destinationIp, "198.51.100.1");
    EXPECT_EQ(host_.links[6].destinationPort, 5000);
    EXPECT_EQ(host_.links[6].allowedKeys, std::vector<std::string>{b64(moved.pub_key.bytes)});

    // This link was never configured as a Control link, so the flags are raised by hand. Otherwise
    // the checks below could pass without update_link_peer clearing anything.
    host_.links[6].p2pEnabled = true;
    host_.links[6].sendToRelay = true;
    callsOf([&](const Sdk::LinkCalls& links) { EXPECT_TRUE(halvo_plugin::update_link_peer(*added, links, moved)); });
    // The helper changes the kind in the caller's Link as well as the flags on the host, so the
    // record and the table agree afterwards.
    EXPECT_EQ(added->kind, LinkKind::Monitor);
    EXPECT_FALSE(host_.links[6].p2pEnabled);
    EXPECT_FALSE(host_.links[6].sendToRelay);

    callsOf([&](const Sdk::LinkCalls& links) { halvo_plugin::reset_links(links); });
    // A reset leaves the links in the table and makes them harmless: no encryption, no allowed
    // key, and a destination on the local machine.
    for (const Mirn::Test::FakeLink& l : host_.links) {
        EXPECT_FALSE(l.encryption);
        EXPECT_EQ(l.destinationIp, "127.0.0.1");
        EXPECT_TRUE(l.allowedKeys.empty());
    }
    const std::vector<std::string> resets = callsOf([&](const Sdk::LinkCalls& links) {
        host_.links.clear();
        halvo_plugin::reset_links(links);
    });
    EXPECT_EQ(resets, std::vector<std::string>{"link_count (null)"});  // no link, no per-link call
}

TEST_F(LinkHelpers, RemovingALinkTheHostDoesNotKnowDeletesItsFileAndAnswersTheLookupError) {
    const Link link = linkAt(1, LinkKind::Control);
    callsOf([&](const Sdk::LinkCalls& links) {
        EXPECT_TRUE(halvo_plugin::configure_link(link, links, relay_at({10, 1, 2, 3}, 9, 1)));
    });
    ASSERT_TRUE(std::filesystem::exists(link.keyFile));
    // The link vanishes behind the helper's back, so its id is no longer found while its key file
    // is still there.
    host_.links.erase(host_.links.begin() + 1);
    int32_t code = 0;
    callsOf([&](const Sdk::LinkCalls& links) { code = halvo_plugin::remove_link(link, links); });
    EXPECT_EQ(halvo_plugin::PluginError::linkError(code).text(), "Link Error: `MirnLinkErrorInvalidLinkUuid`");
    // The private key must not stay on disk because the host has forgotten the link, so the file
    // goes even though the lookup fails and its error is returned.
    EXPECT_FALSE(std::filesystem::exists(link.keyFile));
    // Six links less the one erased above: the failed removal took no other link in its place.
    EXPECT_EQ(host_.links.size(), 5u);
}

}  // namespace
}  // namespace Mirn::halvo_test

namespace Mirn::halvo_test {
namespace {

// The same removal on a remote streamer's links, but reached through the record the host hands to
// the GUI instead of an update.
TEST(LinkHelpersInGui, RemoveALinkThroughTheGuiRecord) {
    PluginEnv env;
    Mirn::Test::FakeHost& host = fresh_host(0);
    const std::string entity = "6a7b8c9d-0000-4000-8000-00000000e003";
    host.remoteLinks[entity] = std::vector<Mirn::Test::FakeLink>(2);
    // Sets the second link apart from the first, so a lookup by id finds index 1.
    host.remoteLinks[entity][1].id[0] = 0x77;
    const halvo_plugin::Link link =
        halvo_plugin::Link::make(host.remoteLinks[entity][1].id, halvo_plugin::LinkKind::Monitor, *halvo_plugin::key_pair_path(false));
    // Nothing configures the link here, so its key file is made by hand. The content is no key
    // pair, and removal works without one.
    PluginEnv::write(link.keyFile.string(), "{}", 0600);
    // Starts at a value that is neither of the expected results, so the 0 below has to come from
    // the helper.
    int32_t code = -1;
    host.withGui([&](MirnPluginGuiParams* r) { code = halvo_plugin::remove_link_in_gui(link, Sdk::GuiParams(r), entity); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(host.remoteLinks[entity].size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(link.keyFile));
    host.withGui([&](MirnPluginGuiParams* r) { code = halvo_plugin::remove_link_in_gui(link, Sdk::GuiParams(r), entity); });
    EXPECT_EQ(code, 13);  // no such link any more
}

TEST(UuidText, ParsesAndNamesTheMissingPart) {
    struct Case {
        std::string_view text;
        const char* error;  // empty: parses
    };
    // A part counts as missing when it is empty too, which is why the text ending in a dash lacks
    // part 5. The underscore case has just four parts but answers with the format error: a bad
    // early part is reported ahead of a missing later one.
    for (const Case& c : std::initializer_list<Case>{
             {"4a1e4382-1d26-445a-8218-b320ed56ed69", ""},
             {"4A1E4382-1D26-445A-8218-B320ED56ED69", ""},
             {"", "Missing part 1 of Uuid"},
             {"4a1e4382", "Missing part 2 of Uuid"},
             {"4a1e4382-1d26-445a", "Missing part 4 of Uuid"},
             {"4a1e4382-1d26-445a-8218-", "Missing part 5 of Uuid"},
             {"4a1e4382-1d26-445a-8218-b320ed56ed6", "Invalid Uuid Format!"},
             {"4a1e4382-1d26-445a-8218-b320ed56ed69-", "Invalid Uuid Format!"},
             {"4a1e438g-1d26-445a-8218-b320ed56ed69", "Invalid Uuid Format!"},
             {"4a1e4382_1d26-445a-8218-b320ed56ed69", "Invalid Uuid Format!"},
         }) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto bytes = Sdk::parse_uuid(c.text, &error);
        EXPECT_EQ(bytes.has_value(), std::string_view(c.error).empty());
        if (bytes) {
            // The first and last bytes show that the whole text was read in order, and 0x4A from
            // both "4a" and "4A" that the case of the digits does not matter.
            EXPECT_EQ((*bytes)[0], 0x4A);
            EXPECT_EQ((*bytes)[15], 0x69);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
}  // namespace Mirn::halvo_test
