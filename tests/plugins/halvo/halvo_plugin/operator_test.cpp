// The operator side in this process on the fake host (kind 0), with the deployment's
// credentials and the fake Halvo service as its peer; the operator's clock moves only when the
// test says. Requests are read back from the service's log; the published data, the entities
// and the links from the fake host.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "plugins/halvo/halvo_plugin/player/remote_streamer_entity.h"
#include "plugins/halvo/halvo_plugin/player/vehicle_name_message.h"
#include "plugins/halvo/halvo_plugin/operator_env.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;
using namespace std::chrono_literals;

class Operator : public OperatorFixture {};

// Pins both the order of the sources and the rule for the port: 32000 is added only when the
// address has no colon.
TEST(OperatorAddress, NamedDataThenEnvironmentThenBuiltIn) {
    struct Case {
        std::optional<std::string> named;
        const char* environment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, nullptr, "halvo-service.internal:32000"},
        {std::string("10.0.0.5"), nullptr, "10.0.0.5:32000"},
        {std::string("10.0.0.5:4000"), nullptr, "10.0.0.5:4000"},
        {std::string("10.0.0.5\0\0", 10), nullptr, "10.0.0.5:32000"},
        {std::string(""), "10.1.1.1", ":32000"},
        {std::string("fe80::1"), nullptr, "fe80::1"},
        {std::string("\xff\xfe"), "10.1.1.1", "10.1.1.1:32000"},
        {std::string("\xff\xfe"), nullptr, "halvo-service.internal:32000"},
        {std::nullopt, "10.1.1.1:7", "10.1.1.1:7"},
    };
    for (const Case& c : cases) {
        // Each case sets or clears the variable itself, as the previous case's value would
        // otherwise still be there.
        if (c.environment != nullptr) ::setenv("HALVO_SERVER_ADDRESS_OVERRIDE", c.environment, 1);
        else ::unsetenv("HALVO_SERVER_ADDRESS_OVERRIDE");
        EXPECT_EQ(halvo_plugin::operator_server_address(c.named), c.expected) << (c.named ? *c.named : "(none)");
    }
    ::unsetenv("HALVO_SERVER_ADDRESS_OVERRIDE");
}

// A new player is made for each case because the switches are read once, at construction.
TEST_F(Operator, ReadsTheAddressAndBothSwitchesAtCreation) {
    struct Case {
        std::map<std::string, int32_t> settings;
        bool hidden;
        bool autoUpload;
    };
    // Only the value 1 turns a switch on: the third case has 2 for the hidden interface and
    // expects false.
    const std::vector<Case> cases = {
        {{}, false, false},
        {{{"halvo_plugin_connection_ui_hidden", 1}, {"auto_upload", 1}}, true, true},
        {{{"halvo_plugin_connection_ui_hidden", 2}, {"auto_upload", 0}}, false, false},
    };
    for (const Case& c : cases) {
        host_.settingsInt = c.settings;
        create();
        // SetUp publishes the address with its closing zero byte, so this also shows that the zero
        // is removed.
        EXPECT_EQ(player_->serverAddress(), peer_.address());
        EXPECT_EQ(player_->connectionUiHidden(), c.hidden);
        EXPECT_EQ(player_->autoUpload(), c.autoUpload);
        EXPECT_FALSE(player_->hasClient());  // made in the first update
        player_.reset();
    }
}

TEST_F(Operator, AcceptedControlAddsTheRemoteStreamerWithRelayLinksAndEndsWhenSilent) {
    // The service takes two links, which is the count expected on the host and in the session
    // below.
    peer_.command("control accept 2 once no-project");
    start();
    sendOn("halvo_connect", "Zeta");
    ASSERT_TRUE(frames([&] { return !player_->controlConnections().empty() &&
                                    player_->controlConnections()[0].links.linksEstablished; }))
        << host_.logText();

    const std::vector<ControlVehicleByNameRequest> sent = sent_of<ControlVehicleByNameRequest>(peer_);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].vehicle_name, "Zeta");
    // Eight keys are offered before the service has said how many links it wants; with two
    // accepted, the first two are used.
    EXPECT_EQ(sent[0].pub_keys.size(), 8u);

    ASSERT_EQ(host_.addedEntityTexts.size(), 1u);
    EXPECT_EQ(host_.addedEntityTexts[0], halvo_plugin::remote_streamer_entity_text());
    // Equality with the function's own result would hold for any text, so the length and the
    // opening lines are pinned too.
    EXPECT_EQ(host_.addedEntityTexts[0].size(), 551u);
    EXPECT_EQ(host_.addedEntityTexts[0].rfind("// Settings for entity copied in Mirn:\nconfig : {\n", 0), 0u);
    const halvo_plugin::Connection& connection = player_->controlConnections()[0];
    ASSERT_TRUE(connection.links.entity);
    EXPECT_EQ(host_.entities.back().typeName, "remote_streamer");
    EXPECT_EQ(id_text(host_.entities.back().id), *connection.links.entity);
    // The session added an entity of its own, so its end removes that entity and leaves the open
    // project alone.
    EXPECT_FALSE(connection.closeProjectOnDisconnect);

    const RelayServerInfo relay = sample_relay();
    // The links are read from the fake host, which shows what the player really asked for and not
    // only what it remembers.
    const std::vector<Mirn::Test::FakeLink>& links = host_.remoteLinks.at(*connection.links.entity);
    ASSERT_EQ(links.size(), 2u);
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].destinationIp, "10.0.0.7");
        EXPECT_EQ(links[i].destinationPort, 51820);
        EXPECT_TRUE(links[i].sendToRelay);
        EXPECT_TRUE(links[i].encryption);
        // The relay's public key is the only one the link accepts.
        EXPECT_EQ(links[i].allowedKeys, std::vector<std::string>{halvo_plugin::base64_key(relay.pub_key.bytes)});
        EXPECT_EQ(links[i].id, connection.links.links[i].id);
        // The key file behind link i must hold the public key at place i of the request. A
        // mismatch in order would give the service a key that its link does not use.
        const nlohmann::json keys = nlohmann::json::parse(PluginEnv::read(links[i].keyPath));
        EXPECT_EQ(keys.at("public_key").get<std::string>(), halvo_plugin::base64_key(sent[0].pub_keys[i].bytes));
    }
    EXPECT_EQ(published("halvo_client_name_to_remote_streamer"), "{\"Zeta\":\"" + *connection.links.entity + "\"}");

    // Nothing arrives on the links: 10 s after the session began it is ended.
    const std::string entity = *connection.links.entity;
    // The id was copied out first because "connection" refers into the list that the timeout
    // empties. 9 s is still within the limit, and 2 s more make 11 s, which is past it. Only the
    // test's clock moves, so none of this takes real time.
    clock_ += 9s;
    frame();
    EXPECT_EQ(player_->controlConnections().size(), 1u);
    clock_ += 2s;
    frame();
    EXPECT_TRUE(player_->controlConnections().empty());
    EXPECT_TRUE(has_call(host_, "remove_entity " + entity));
    EXPECT_EQ(host_.remoteLinks.count(entity), 0u);
    // The request crosses a real connection to the service, so it is waited for, unlike the host
    // calls above, which are complete when the frame returns.
    ASSERT_TRUE(peer_.waitFor([&] { return !sent_of<DisconnectRequest>(peer_).empty(); }));
    EXPECT_EQ(published("halvo_client_name_to_remote_streamer"), "{}");

    // The wish stands: asked again once 3 s have passed since the last request, not sooner.
    peer_.command("control accept -1");
    // The first request is already 11 s old on the test's clock, so this very update may ask
    // again.
    frame();
    ASSERT_TRUE(peer_.waitFor([&] { return controlRequests() == 2; })) << host_.logText();
    // Counted from the second request: 2 s, then 2.5 s, both too early, and 3.1 s after the last
    // step, when the third request is due.
    clock_ += 2s;
    frame();
    clock_ += 500ms;
    frame();
    std::this_thread::sleep_for(300ms);  // room for a request that must not go out yet
    EXPECT_EQ(controlRequests(), 2u);
    clock_ += 600ms;
    frame();
    EXPECT_TRUE(peer_.waitFor([&] { return controlRequests() == 3; }));
}

// Follows the wishes and the sessions side by side: a disconnection has to remove both, or the
// wish that is left would make the player ask again.
TEST_F(Operator, NamedChannelsConnectMonitorAndDisconnect) {
    peer_.command("control accept 1 once no-project");
    peer_.command("monitor accept");
    start();
    sendOn("halvo_connect", "Zeta");
    sendOn("halvo_connect", "alpha");
    sendOn("halvo_monitor", "Mu");
    // The two kinds are kept in separate lists, so the monitored vehicle does not count among the
    // controlled ones.
    ASSERT_TRUE(frames([&] { return player_->controlConnections().size() == 2 && player_->monitorConnections().size() == 1; }))
        << host_.logText();
    EXPECT_EQ(player_->wantedControl().size(), 2u);
    EXPECT_EQ(sent_of<MonitorVehicleByNameRequest>(peer_).size(), 1u);

    sendOn("halvo_monitor_disconnect", "Mu");
    frame();
    EXPECT_TRUE(player_->monitorConnections().empty());
    EXPECT_TRUE(player_->wantedMonitor().empty());

    sendOn("halvo_disconnect", "alpha");
    frame();
    // Only the named session ends; the other one keeps running.
    ASSERT_EQ(player_->controlConnections().size(), 1u);
    EXPECT_EQ(player_->controlConnections()[0].vehicleName, "Zeta");

    sendOn("halvo_connect", "alpha");
    ASSERT_TRUE(frames([&] { return player_->controlConnections().size() == 2; }));
    // "all" is taken as a word of its own and ends every control session, not one of a vehicle
    // with that name.
    sendOn("halvo_disconnect", "all");
    frame();
    EXPECT_TRUE(player_->controlConnections().empty());
    EXPECT_TRUE(player_->wantedControl().empty());
    // Mu, alpha, then Zeta and alpha again: four sessions ended, each with a request of its own.
    EXPECT_TRUE(peer_.waitFor([&] { return sent_of<DisconnectRequest>(peer_).size() == 4; }));
}

TEST_F(Operator, TheRelayLinkForMonitorsIsMadeOnceAndDroppedOnRequest) {
    const std::string entity = connectZeta();
    ASSERT_FALSE(entity.empty());
    RelayServerInfo monitors;
    monitors.address.ip = {10, 0, 0, 9};
    monitors.address.port = 4000;
    monitors.pub_key.bytes.fill(0x33);
    const ServerMessage request(Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>{{id_of<VehicleId>(0x50), monitors}});
    using Response = Value<"SetupRelayLinkResponse", SetupRelayLinkResponse>;
    // The request is answered from within an update, so the waits for the responses run frames
    // themselves.
    send_message(peer_, request);
    ASSERT_TRUE(peer_.waitFor([&] {
        frame();
        return sent_of<Response>(peer_).size() == 1;
    })) << host_.logText();
    const std::vector<Mirn::Test::FakeLink>& links = host_.remoteLinks.at(entity);
    // The session's own link comes first and the relay link is added behind it, which is why index
    // 1 is looked at below.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_TRUE(links[1].toRelay);
    EXPECT_EQ(links[1].destinationIp, "10.0.0.9");
    EXPECT_EQ(links[1].destinationPort, 4000);
    // std::get throws if the answer holds anything but the success form, so a refusal cannot pass
    // unnoticed.
    const SetupRelayLinkSuccess first = std::get<SetupRelayLinkSuccess>(sent_of<Response>(peer_)[0].value.value);
    EXPECT_EQ(first.vehicle_id, id_of<VehicleId>(0x50));
    ASSERT_EQ(first.source_pub_keys.size(), 1u);
    const nlohmann::json keys = nlohmann::json::parse(PluginEnv::read(links[1].keyPath));
    // The answer must carry the public key from the file that the host's link uses, or the relay
    // would be told a key that does not match.
    EXPECT_EQ(keys.at("public_key").get<std::string>(), halvo_plugin::base64_key(first.source_pub_keys[0].bytes));

    // Asked again: the same key, no second relay link.
    send_message(peer_, request);
    ASSERT_TRUE(peer_.waitFor([&] {
        frame();
        return sent_of<Response>(peer_).size() == 2;
    }));
    // The repeated request is answered in full with the earlier result, so a service that asks
    // twice still gets its answer.
    EXPECT_EQ(std::get<SetupRelayLinkSuccess>(sent_of<Response>(peer_)[1].value.value), first);
    EXPECT_EQ(host_.remoteLinks.at(entity).size(), 2u);

    // The service takes the monitors away: the relay link goes, the session stays.
    send_message(peer_, ServerMessage(Unit<"DisconnectRelayRequest">{}));
    ASSERT_TRUE(frames([&] { return host_.remoteLinks.at(entity).size() == 1; }));
    ASSERT_EQ(player_->controlConnections().size(), 1u);
    // The session's own record has to shrink together with the host's list, so that the two agree
    // on what exists.
    EXPECT_EQ(player_->controlConnections()[0].links.links.size(), 1u);
    EXPECT_FALSE(host_.remoteLinks.at(entity)[0].toRelay);
}

// Both sessions are for the same vehicle, so a move has to be matched by its kind as well as by
// the vehicle's id.
TEST_F(Operator, RelayMovesReachOnlyTheSessionsOfTheirVehicle) {
    peer_.command("control accept 1 once no-project");
    peer_.command("monitor accept");
    start();
    sendOn("halvo_connect", "Zeta");
    sendOn("halvo_monitor", "Zeta");
    // Waits for the links of both sessions, since a move can only be observed on links that exist.
    ASSERT_TRUE(frames([&] {
        return !player_->controlConnections().empty() && player_->controlConnections()[0].links.linksEstablished &&
               !player_->monitorConnections().empty() && player_->monitorConnections()[0].links.linksEstablished;
    })) << host_.logText();
    const std::string control = *player_->controlConnections()[0].links.entity;
    const std::string monitor = *player_->monitorConnections()[0].links.entity;
    // The last byte goes into the address and the key alike, so every move in this test has a
    // target that can be told apart.
    auto relay_at = [](uint8_t last) {
        RelayServerInfo relay;
        relay.address.ip = {10, 0, 1, last};
        relay.address.port = 5000;
        relay.pub_key.bytes.fill(last);
        return relay;
    };
    // Looks for any link of the entity with this destination. at() throws if the entity is gone,
    // so a lost session is not taken for "not moved".
    auto aimed_at = [&](const std::string& entity, const std::string& ip) {
        for (const Mirn::Test::FakeLink& link : host_.remoteLinks.at(entity))
            if (link.destinationIp == ip) return true;
        return false;
    };
    using ControlMove = Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>;
    using MonitorMove = Value<"UpdateRelayMonitorLinks", UpdateRelayMonitorLinkRequest>;
    // Another vehicle's move touches nothing.
    send_message(peer_, ServerMessage(ControlMove{UpdateRelayControlLinkRequest(RelayUpdateOperator{relay_at(1), id_of<VehicleId>(0x90)})}));
    // Time for a wrong move to take effect; the check below means little without it.
    frames([&] { return false; }, 500ms);
    EXPECT_FALSE(aimed_at(control, "10.0.1.1"));

    // 0x50 is the id under which the service accepted "Zeta", so this move has to arrive.
    send_message(peer_, ServerMessage(ControlMove{UpdateRelayControlLinkRequest(RelayUpdateOperator{relay_at(2), id_of<VehicleId>(0x50)})}));
    EXPECT_TRUE(frames([&] { return aimed_at(control, "10.0.1.2"); })) << host_.logText();
    EXPECT_FALSE(aimed_at(monitor, "10.0.1.2"));
    // The opposite direction: the monitor session moves and the control session stays at its last
    // target.
    send_message(peer_, ServerMessage(MonitorMove{UpdateRelayMonitorLinkRequest(RelayUpdateMonitor{relay_at(3), id_of<VehicleId>(0x50)})}));
    EXPECT_TRUE(frames([&] { return aimed_at(monitor, "10.0.1.3"); })) << host_.logText();
    EXPECT_FALSE(aimed_at(control, "10.0.1.3"));
}

TEST_F(Operator, ChangedCredentialsMakeANewClientAndMissingOnesNone) {
    start();
    ASSERT_EQ(peer_.count("accepted"), 1u);
    PluginEnv::write(env_.credentialDir() + "/id_token", "another-token\n", 0600);
    frame();
    // The first frame notices the changed file; the ones in this wait carry the new client through
    // its connection. A second acceptance proves that it is a new client and not the old one
    // carrying on.
    ASSERT_TRUE(peer_.waitFor([&] {
        frame();
        return peer_.count("accepted") == 2;
    })) << host_.logText();
    std::filesystem::remove(env_.credentialDir() + "/id_token");
    frame();
    // A file that is gone ends the running client in the next update; it does not live on with the
    // credentials it had read.
    EXPECT_FALSE(player_->hasClient());
}

// Messages on the channel must not be lost while there is no client to act on them.
TEST_F(Operator, ChannelWishesWaitForAnAuthenticatedClient) {
    std::filesystem::remove(env_.credentialDir() + "/id_token");
    create();
    sendOn("halvo_connect", "Zeta");
    frames([&] { return false; }, 300ms);
    EXPECT_FALSE(player_->hasClient());
    // The message has not been turned into a wish yet: it is left in the channel.
    EXPECT_TRUE(player_->wantedControl().empty());

    env_.writeCredentials();
    // The files are complete again, but the clock has not moved since the last try.
    frame();
    EXPECT_FALSE(player_->hasClient());  // the next try is 5 s after the last
    clock_ += 5001ms;
    // Nothing was sent a second time, so this wish comes from the message put into the channel at
    // the start.
    ASSERT_TRUE(frames([&] { return !player_->wantedControl().empty(); })) << host_.logText();
    EXPECT_TRUE(player_->client()->isAuthenticated());
    // The wish and its first request come in the same update.
    EXPECT_TRUE(peer_.waitFor([&] { return controlRequests() == 1; }));
}

// A service of another authority is refused by the station's trust anchor. Another local user
// (nobody) then tries to swap that authority in while the station runs, through a folder an
// administrator left open to everyone: the open folder is refused at once (the client goes), the
// swapped anchor after the folder is closed again, and the other service never hears from the
// station, its ID token least of all.
TEST_F(Operator, AnAnchorSwappedByAnotherUserIsRefusedAndTheTokenNeverLeaves) {
    // Acting as another user needs the right to change identity, so the test is skipped for
    // ordinary accounts.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    FakeHalvoPeer attacker("other_ca");
    ASSERT_TRUE(attacker.ok());
    const std::string address = attacker.address();
    // Replaces the address that SetUp published. It has to happen before create(), which is when
    // the player reads it.
    host_.publish("halvo_address", address.c_str(), address.size() + 1);
    create();
    // The client exists, so the credentials were accepted; what fails is the handshake with a
    // service that the anchor does not cover.
    ASSERT_TRUE(frames([&] { return player_->hasClient() && host_.logText().find("TLS connection failed") != std::string::npos; }))
        << host_.logText();
    const std::string dir = env_.credentialDir();
    // Write permission on a folder is enough to replace the files in it, whoever owns them, so
    // checking the files alone would not do.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string openFolder = dir + " may be changed by other users than its owner (mode 0777)";
    ASSERT_TRUE(frames([&] { return !player_->hasClient(); })) << host_.logText();
    EXPECT_NE(host_.logText().find("No Halvo client configuration: " + openFolder), std::string::npos) << host_.logText();

    // As nobody: the other authority written beside the anchor and moved over it.
    ASSERT_TRUE(PluginEnv::swap_anchor_as_other_user(dir, test_pki().dir + "/b/ca.der"));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/trust_anchor.der").c_str(), &st), 0);
    // Makes sure that the swap took place; without it the rest could pass against the original
    // anchor. 65534 is the usual id of the user nobody.
    ASSERT_EQ(st.st_uid, 65534u);
    // Thirty steps of one second pass the five-second retry several times while the folder is
    // still open.
    for (int i = 0; i < 30; ++i) {
        clock_ += 1s;
        frame();
    }
    ::chmod(dir.c_str(), 0755);  // the administrator closes the folder; the other user's anchor stays
    // The same stretch again with the folder closed, so that the retries get as far as the
    // anchor's owner, the second reason for refusing.
    for (int i = 0; i < 30; ++i) {
        clock_ += 1s;
        frame();
    }
    EXPECT_FALSE(player_->hasClient());
    EXPECT_NE(host_.logText().find("No Halvo client configuration: " + dir + "/trust_anchor.der belongs to another user (uid 65534)"),
              std::string::npos)
        << host_.logText();
    std::this_thread::sleep_for(1s);  // room for a connection to the other authority's service, which must not come
    // The other service has seen neither a completed handshake nor a frame, and a token could only
    // have arrived in one of those.
    EXPECT_EQ(attacker.count("frame "), 0u);
    EXPECT_EQ(attacker.count("handshake "), 0u);
}

// A minute without usable credentials (a key that others may read, then no key at all): the
// files are tried every 5 s, not every frame, and each reason is logged once.
TEST_F(Operator, WithoutCredentialsItTriesEveryFiveSecondsAndLogsEachReasonOnce) {
    const std::string key = env_.credentialDir() + "/client_key.der";
    ::chmod(key.c_str(), 0644);
    create();
    // Counts how often a text occurs in the log, starting each search one character after the
    // previous hit.
    const auto lines = [&](const std::string& part) {
        const std::string log = host_.logText();
        size_t n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    };
    const std::string readable = "No Halvo client configuration: " + key + " may be read by other users";
    const std::string missing = "No Halvo client configuration: cannot open " + key;
    for (int i = 0; i < 600; ++i) {  // 60 s at 10 updates a second
        // Halfway through, at 30 s of test time, the reason changes from a readable key to a
        // missing one.
        if (i == 300) std::filesystem::remove(key);
        frame();
        clock_ += 100ms;
    }
    EXPECT_EQ(lines(readable), 1u) << host_.logText();
    EXPECT_EQ(lines(missing), 1u) << host_.logText();
    // The two lines above make up the whole count, so no third reason was logged in between.
    EXPECT_EQ(lines("No Halvo client configuration"), 2u) << host_.logText();
    EXPECT_FALSE(player_->hasClient());
    env_.writeCredentials();
    // Up to 6 s of test time, which covers one full interval of 5 s wherever the last try fell.
    for (int i = 0; i < 60 && !player_->hasClient(); ++i) {
        frame();
        clock_ += 100ms;
    }
    EXPECT_TRUE(player_->hasClient());
}

TEST_F(Operator, ShutdownEndsNoSessionAndTakesTheKeysAlong) {
    const std::string entity = connectZeta();
    ASSERT_FALSE(entity.empty());
    // Copied while the player is alive, because the path is needed after it is gone.
    const std::filesystem::path keys = player_->keyDir();
    // Without keys to begin with, their absence later would prove nothing.
    EXPECT_FALSE(std::filesystem::is_empty(keys));
    host_.clearLogs();
    player_->shutdown();
    // With the player gone, TearDown skips its own shutdown.
    player_.reset();
    EXPECT_FALSE(std::filesystem::exists(keys));
    // The host keeps the link and its entity: shutting down is not a disconnection, neither
    // towards the host nor towards the service.
    EXPECT_EQ(host_.remoteLinks.at(entity).size(), 1u);
    EXPECT_TRUE(calls_starting(host_, "remove_entity").empty());
    EXPECT_TRUE(calls_starting(host_, "remove_link").empty());
    std::this_thread::sleep_for(300ms);  // room for a disconnection that must not be sent
    EXPECT_TRUE(sent_of<DisconnectRequest>(peer_).empty());
}

TEST(OperatorMessages, VehicleNameMessageForms) {
    struct Case {
        const char* json;
        std::optional<std::string> name;
    };
    // Two forms give a name: an object with a text under "vehicle_name", where other keys are
    // ignored, and an array of exactly one text. Two elements are refused instead of taking the
    // first, and a bare text, a number as name or null give nothing.
    const std::vector<Case> cases = {
        {R"({"vehicle_name":"Zeta"})", "Zeta"},
        {R"({"vehicle_name":"Zeta","other":[1]})", "Zeta"},
        {R"(["alpha"])", "alpha"},
        {R"(["alpha","beta"])", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"name":"Zeta"})", std::nullopt},
        {R"({"vehicle_name":7})", std::nullopt},
        {R"("Zeta")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(halvo_plugin::read_vehicle_name_message(nlohmann::json::parse(c.json)), c.name) << c.json;
}

TEST_F(Operator, WebViewConnectsAndGetsTheVehicleListOncePerRequest) {
    peer_.command("control accept 1 once no-project");
    start();
    std::optional<Sdk::WebviewInbox> inbox;
    // The inbox is opened before any list arrives, so an answer that nobody asked for would be
    // caught in it.
    withNamedData([&](const Sdk::HostNamedData& named) { inbox.emplace(Sdk::WebviewInbox::New::create(named)); });
    ASSERT_TRUE(*inbox);

    // id_of counts upwards from its argument: 0x50 gives the bytes 50 to 5f, as the expected text
    // below shows.
    ListVehiclesSuccess list;
    list.vehicles.push_back({id_of<VehicleId>(0x50), "Zeta", Availability(Unit<"Controlled">{})});
    list.vehicles.push_back({id_of<VehicleId>(0x80), "alpha", Availability(Unit<"Available">{})});
    send_message(peer_, ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(list)}));
    ASSERT_TRUE(frames([&] { return player_->vehicles().size() == 2; }));
    EXPECT_FALSE(inbox->receive());  // nobody asked

    // The request has no data at all, which must be accepted as well.
    toWebview("halvo_list_vehicles", std::nullopt);
    frame();
    std::optional<Sdk::WebviewMessageRecord> record = inbox->receive();
    ASSERT_TRUE(record);
    const std::optional<Sdk::WebviewUserMessage> answer = Sdk::from_record(std::move(*record));
    EXPECT_EQ(answer->name, "halvo_online_vehicles");
    ASSERT_TRUE(answer->data);
    // The exact text is compared. The keys stand in alphabetical order because the JSON library
    // sorts them, while the vehicles keep the order of the service's list.
    EXPECT_EQ(answer->data->dump(),
              R"([{"availability":"Controlled","id":"50515253-5455-5657-5859-5a5b5c5d5e5f","name":"Zeta"},)"
              R"({"availability":"Available","id":"80818283-8485-8687-8889-8a8b8c8d8e8f","name":"alpha"}])");
    // One request gives one answer; a second message must not be waiting.
    EXPECT_FALSE(inbox->receive());
    send_message(peer_, ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(list)}));
    frames([&] { return false; }, 500ms);
    EXPECT_FALSE(inbox->receive());  // a later list waits for the next request

    // Connect by the object form and the array form; disconnect by the object form.
    toWebview("halvo_connect", nlohmann::json{{"vehicle_name", "Zeta"}});
    toWebview("halvo_connect", nlohmann::json::array({"alpha"}));
    // An object without "vehicle_name" is ignored and leaves no wish, so two wishes are expected
    // further down, not three.
    toWebview("halvo_connect", nlohmann::json{{"name", "ignored"}});
    ASSERT_TRUE(frames([&] { return player_->controlConnections().size() >= 2; })) << host_.logText();
    EXPECT_EQ(player_->wantedControl().size(), 2u);
    const halvo_plugin::Connection& first = player_->controlConnections()[0];
    ASSERT_TRUE(first.links.entity);
    // The vehicle list names the vehicle of both sessions "Zeta" (same id): the later one wins.
    const nlohmann::json map = nlohmann::json::parse(published("halvo_client_name_to_remote_streamer"));
    EXPECT_EQ(map.size(), 1u);
    const std::string text = published("halvo_client_name_to_remote_streamer");
    const std::optional<std::vector<uint8_t>> size = host_.query("halvo_client_name_to_remote_streamer_size");
    ASSERT_TRUE(size);
    // The size is published with its lowest byte first. Two bytes are enough to compare here, as
    // the text is far shorter than 65,536 bytes.
    EXPECT_EQ((*size)[0] | ((*size)[1] << 8), static_cast<int>(text.size()));
    const std::optional<std::vector<uint8_t>> controlling = host_.query("HALVO_CLIENT_CONTROLLING_REMOTE_STREAMER");
    ASSERT_TRUE(controlling);
    // The id is published as 16 raw bytes, not as text, and belongs to the first control session
    // in the list.
    EXPECT_EQ(id_text(*reinterpret_cast<const std::array<uint8_t, 16>*>(controlling->data())), *first.links.entity);

    toWebview("halvo_disconnect", nlohmann::json{{"vehicle_name", "alpha"}});
    frame();
    EXPECT_EQ(player_->wantedControl().size(), 1u);
    // An ended session may still be in the list, but then it has to be marked for removal.
    for (const halvo_plugin::Connection& c : player_->controlConnections()) {
        EXPECT_TRUE(c.markedForRemoval || c.vehicleName != "alpha");
    }
}

// The data is published even without sessions, so readers find valid empty values from the first
// update on.
TEST_F(Operator, PublishesAnEmptyMapAndNoControlledStreamerWithoutSessions) {
    create();
    frame();
    EXPECT_EQ(published("halvo_client_name_to_remote_streamer"), "{}");
    // "{}" is two bytes long, which gives 2, 0, 0, 0 as a four-byte number with the lowest byte
    // first.
    EXPECT_EQ(host_.query("halvo_client_name_to_remote_streamer_size"), (std::vector<uint8_t>{2, 0, 0, 0}));
    // Sixteen zero bytes stand for no controlled streamer; the entry itself is present.
    EXPECT_EQ(host_.query("HALVO_CLIENT_CONTROLLING_REMOTE_STREAMER"), std::vector<uint8_t>(16, 0));
    halvo_plugin::Connection nameless;
    // With neither a name of its own nor a vehicle list to look in, a session is shown under a
    // fixed text and not under an empty one.
    EXPECT_EQ(halvo_plugin::display_name(nameless, {}), "Unknown Vehicle");
}

}  // namespace
}  // namespace Mirn::halvo_test
