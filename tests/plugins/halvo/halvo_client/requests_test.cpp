// The plug-in's requests and the service's answers against the fake Halvo service: control and
// monitor sessions with their key pairs (checked with libsodium), every answer and request the
// service may send as its event or log line, every request the plug-in sends as libcbor reads
// it, queue order and room, a full event queue, a closed request queue, and what the log never
// shows.

#include <gtest/gtest.h>

#include <sodium.h>

#include "plugins/halvo/halvo_shared/debug_text.h"
#include "session_support.h"
#include "support/test_support.h"
#include "utils/plain/base64.h"

namespace Mirn::halvo_client {
namespace {

using namespace halvo_test;
using namespace halvo_shared;
using namespace std::chrono_literals;

// The client's decoded frames (our own reader; their shape is checked with libcbor elsewhere).
std::vector<AuthenticatedClientMessage> sent_messages(const FakeHalvoPeer& peer) {
    std::vector<AuthenticatedClientMessage> out;
    for (const PeerFrame& f : peer.frames()) {
        ClientMessage m;
        if (!f.body.empty() && decode_client_message(f.body, m))
            if (const auto* a = m.get<Authenticated>()) out.push_back(a->message);
    }
    return out;
}

template <typename M>
std::vector<M> sent(const FakeHalvoPeer& peer) {
    std::vector<M> out;
    for (const AuthenticatedClientMessage& m : sent_messages(peer))
        if (const M* x = m.get<M>()) out.push_back(*x);
    return out;
}

std::string numbers(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) out += (out.empty() ? "" : ", ") + std::to_string(b);
    return out;
}

TEST(HalvoRequests, ControlOffersEightKeysAndTakesTheFirstLinkCount) {
    ASSERT_GE(sodium_init(), 0);
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("control accept 2 twice");
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    ASSERT_FALSE(s.client.controlVehicle("truck-7"));
    std::optional<ClientEvent> first = s.next();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->is<ClientEvent::ControlAccepted>());
    std::optional<ClientEvent> second = s.next();  // the same answer again: no longer pending
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is<ClientEvent::RequestFailed>());

    const std::vector<ControlVehicleByNameRequest> requests = sent<ControlVehicleByNameRequest>(peer);
    ASSERT_EQ(requests.size(), 1u);
    const ControlVehicleByNameRequest& request = requests[0];
    EXPECT_EQ(request.vehicle_name, "truck-7");
    EXPECT_EQ(request.request_id.bytes[6] >> 4, 4);        // version 4
    EXPECT_EQ(request.request_id.bytes[8] & 0xC0, 0x80);   // RFC 4122 variant
    ASSERT_EQ(request.pub_keys.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = i + 1; j < 8; ++j) EXPECT_NE(request.pub_keys[i], request.pub_keys[j]);

    ClientEvent::ControlAccepted& accepted = *first->get<ClientEvent::ControlAccepted>();
    ASSERT_EQ(accepted.keyPairs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(accepted.keyPairs[i].publicKey(), request.pub_keys[i]);
        std::array<uint8_t, 32> derived{};
        ASSERT_EQ(crypto_scalarmult_base(derived.data(), accepted.keyPairs[i].secretKey().data()), 0);
        EXPECT_EQ(derived, request.pub_keys[i].bytes);
    }
    EXPECT_EQ(accepted.vehicleName, "truck-7");
    EXPECT_EQ(accepted.vehicleId.bytes[0], 0x50);
    EXPECT_EQ(accepted.sessionId.bytes[0], 0x60);
    EXPECT_TRUE(accepted.hasProject);
    EXPECT_EQ(accepted.relayServerInfo.address.port, 51820);
    EXPECT_FALSE(accepted.setupRelay);
}

TEST(HalvoRequests, AnswersThatNoPendingRequestServesFail) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("control accept 9");  // more links than the request offered
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    ASSERT_FALSE(s.client.controlVehicle("truck-7"));
    std::optional<ClientEvent> event = s.next();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->is<ClientEvent::RequestFailed>());

    // A monitor answer to a control request fails, and the control request is gone with it.
    peer.command("control accept -1");
    ASSERT_FALSE(s.client.controlVehicle("truck-8"));
    ASSERT_TRUE(peer.waitFor([&] { return sent<ControlVehicleByNameRequest>(peer).size() == 2; }));
    const RequestId id = sent<ControlVehicleByNameRequest>(peer)[1].request_id;
    MonitorAccepted monitor;
    monitor.request_id = id;
    send_message(peer, ServerMessage(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{MonitorVehicleResponse(monitor)}));
    ControlAccepted control;
    control.request_id = id;
    control.link_count = 1;
    send_message(peer, ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(control)}));
    for (int i = 0; i < 2; ++i) {
        event = s.next();
        ASSERT_TRUE(event);
        EXPECT_TRUE(event->is<ClientEvent::RequestFailed>()) << i;
    }

    peer.command("monitor accept");
    ASSERT_FALSE(s.client.monitorVehicle("bus-3"));
    event = s.next();
    ASSERT_TRUE(event);
    ASSERT_TRUE(event->is<ClientEvent::MonitorAccepted>());
    const ClientEvent::MonitorAccepted& m = *event->get<ClientEvent::MonitorAccepted>();
    const std::vector<MonitorVehicleByNameRequest> monitors = sent<MonitorVehicleByNameRequest>(peer);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(m.keyPair.publicKey(), monitors[0].pub_key);
    EXPECT_EQ(m.vehicleName, "bus-3");
    EXPECT_EQ(m.sessionId.bytes[0], 0x70);
}

TEST(HalvoRequests, EveryServiceMessageAsItsEventOrLogLine) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    test_host().clearLogs();
    RelayServerInfo relay;
    relay.address.ip = {10, 0, 0, 9};
    relay.address.port = 4000;
    relay.pub_key.bytes.fill(3);
    VehicleId vehicle;
    vehicle.bytes.fill(0x21);
    RequestId request;
    request.bytes.fill(0x31);
    VehicleInformation info{vehicle, "truck-1", Availability(Unit<"Monitored">{})};

    using E = ClientEvent;
    struct Case {
        ServerMessage message;
        int event;  // the ClientEvent alternative, or -1 for none
        std::string log;  // a line that must be logged ("" for none)
    };
    const std::vector<Case> cases = {
        {ServerMessage(Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>{{vehicle, relay}}), 2, ""},
        {ServerMessage(Unit<"DisconnectRelayRequest">{}), 3, ""},
        {ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(ListVehiclesSuccess{{info}})}), 4, ""},
        {ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{SetupLinksRequest(SetupLinksControl{request, relay, relay})}), 5, ""},
        {ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{SetupLinksRequest(SetupLinksMonitor{relay})}), 6, ""},
        {ServerMessage(Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>{
             UpdateRelayControlLinkRequest(RelayUpdateOperator{relay, vehicle})}), 7, ""},
        {ServerMessage(Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>{
             UpdateRelayControlLinkRequest(RelayUpdateVehicle{relay})}), 8, ""},
        {ServerMessage(Value<"UpdateRelayMonitorLinks", UpdateRelayMonitorLinkRequest>{
             UpdateRelayMonitorLinkRequest(RelayUpdateSource{relay, vehicle})}), 9, ""},
        {ServerMessage(Value<"UpdateRelayMonitorLinks", UpdateRelayMonitorLinkRequest>{
             UpdateRelayMonitorLinkRequest(RelayUpdateMonitor{relay, vehicle})}), 10, ""},
        {ServerMessage(Value<"DisconnectVehicleRequest", DisconnectReason>{DisconnectReason(Unit<"NoRelayAvailable">{})}), 11, ""},
        {ServerMessage(Value<"SwitchControlToMonitorLink", SwitchControlToMonitorLink>{{relay}}), 12, ""},
        {ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(ProjectData{{{1, 2, 3}}})}), 13, ""},
        {ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(Unit<"UnknownError">{})}), 14,
         "ControlVehicleResponse::UnknownError"},
        {ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(Unit<"NoProjectFound">{})}), 15, ""},
        {ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(Unit<"StreamerUnavailable">{})}),
         -1, "ControlVehicleResponse::StreamerUnavailable"},
        {ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{
             ControlVehicleResponse(ControlStreamerUnavailableV2{"offline"})}), -1, "ControlVehicleResponse::StreamerUnavailable: offline"},
        {ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(Unit<"NoRelaysAvailable">{})}),
         -1, "ControlVehicleResponse::NoRelaysAvailable"},
        {ServerMessage(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{MonitorVehicleResponse(Unit<"NoSessionFound">{})}), -1,
         "MonitorVehicleResponse::NoSessionFound"},
        {ServerMessage(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{MonitorVehicleResponse(Unit<"UnknownError">{})}), -1,
         "MonitorVehicleResponse::UnknownError"},
        {ServerMessage(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{MonitorVehicleResponse(MonitorStreamerUnavailable{"busy"})}),
         -1, "MonitorVehicleResponse::StreamerUnavailable: busy"},
        {ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(Unit<"UploadSuccessful">{})}), -1,
         "ProjectUpload was Successful!"},
        {ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(Unit<"NoConnectionFoundForVehicleId">{})}), -1,
         "Project Response not supported? NoConnectionFoundForVehicleId"},
        {ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(Unit<"UnknownError">{})}), -1,
         "Project Response not supported? UnknownError"},
        {ServerMessage(Value<"DisconnectResponse", DisconnectResponse>{DisconnectResponse(Unit<"SessionNotFound">{})}), -1,
         "Message not supported? DisconnectResponse(SessionNotFound)"},
        {ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(Unit<"UnknownError">{})}), -1,
         "ListVehiclesResponse::UnknownError"},
        {ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{ListRelayResponse(Unit<"UnknownError">{})}), -1,
         "ListRelayResponse::UnknownError"},
        {ServerMessage(Value<"PreferredRelayResponse", PreferredRelayResponse>{PreferredRelayResponse(Unit<"UnknownError">{})}), -1,
         "PreferredRelayResponse::UnknownError"},
    };
    for (const Case& c : cases) send_message(peer, c.message);
    send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));  // the end
    std::vector<int> events;
    for (;;) {
        std::optional<ClientEvent> e = s.next();
        ASSERT_TRUE(e) << log_text();
        events.push_back(static_cast<int>(e->value.index()));
        if (events.size() > 1 && e->is<E::DisconnectRelay>() && events.size() == 15) break;
        if (events.size() > 15) break;
    }
    std::vector<int> expected;
    for (const Case& c : cases)
        if (c.event >= 0) expected.push_back(c.event);
    expected.push_back(3);
    EXPECT_EQ(events, expected);
    for (const Case& c : cases) {
        if (!c.log.empty()) {
            EXPECT_EQ(log_lines_equal(c.log), 1u) << c.log << "\n" << log_text();
        }
    }
    // Every message but the frequent ones is shown at info level.
    EXPECT_EQ(log_count("ServerMessage::SetupRelayLinkRequest("), 1u) << log_text();
    EXPECT_EQ(log_count("ServerMessage::ListVehiclesResponse"), 0u);
    EXPECT_EQ(log_count("ServerMessage::PreferredRelayResponse"), 0u);
}

TEST(HalvoRequests, EveryRequestAsTheServiceReadsIt) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    PublicKey key;
    for (size_t i = 0; i < 32; ++i) key.bytes[i] = static_cast<uint8_t>(i * 9);
    VehicleId vehicle;
    vehicle.bytes.fill(0x21);
    RequestId request;
    request.bytes.fill(0x31);
    RelayServerInfo relay;
    relay.address.ip = {10, 0, 0, 9};
    relay.address.port = 4000;
    relay.pub_key = key;
    const size_t before = peer.frames().size();
    ASSERT_FALSE(s.client.sendSetupRelayLinkResponse(vehicle, key));
    ASSERT_FALSE(s.client.sendControlLinksResponse(request, {key, key}, relay));
    ASSERT_FALSE(s.client.sendMonitorLinksResponse({key}));
    ASSERT_FALSE(s.client.sendProjectRequest(ProjectRequest(UploadProject{vehicle, {{0, 23, 24, 255}}})));
    ASSERT_FALSE(s.client.sendProjectRequest(ProjectRequest(RetrieveProject{vehicle})));
    s.client.disconnectSession(SessionId(Value<"Control", ControlSessionId>{ControlSessionId{vehicle.bytes}}));
    s.system.advance(2001ms);
    s.client.requestVehicleList();
    s.client.requestVehicleList();  // within 2 s of the first: nothing
    EXPECT_TRUE(s.client.vehicleListRequestedRecently());
    ASSERT_TRUE(peer.waitFor([&] { return count_containing(client_trees(peer), "ListVehiclesRequest") == 1; })) << log_text();
    std::vector<std::string> trees = client_trees(peer);
    trees.erase(trees.begin(), trees.begin() + static_cast<std::ptrdiff_t>(before));
    // The unauthenticated frames of the first frame may still have been on their way.
    std::erase_if(trees, [](const std::string& t) { return t.rfind("{\"Unauthenticated\"", 0) == 0; });
    const std::string vid = "h'21212121212121212121212121212121'";
    const std::string rid = "h'31313131313131313131313131313131'";
    const std::string k = "[" + numbers(key.bytes) + "]";
    const std::string r = "{\"address\": {\"V4\": [[10, 0, 0, 9], 4000]}, \"pub_key\": " + k + "}";
    std::vector<std::string> messages;
    for (const std::string& t : trees) {
        const size_t at = t.find("\"message\": ");
        ASSERT_NE(at, std::string::npos) << t;
        messages.push_back(t.substr(at + 11, t.size() - at - 11 - 2));
    }
    const std::vector<std::string> expected = {
        "{\"SetupRelayLinkResponse\": {\"Success\": {\"vehicle_id\": " + vid + ", \"source_pub_keys\": [" + k + "]}}}",
        "{\"SetupLinksResponse\": {\"ControlSuccess\": {\"request_id\": " + rid + ", \"pub_keys\": [" + k + ", " + k +
            "], \"setup_relay\": " + r + "}}}",
        "{\"SetupLinksResponse\": {\"MonitorSuccess\": {\"pub_keys\": [" + k + "]}}}",
        "{\"ProjectRequest\": {\"UploadProject\": {\"vehicle_id\": " + vid + ", \"data\": [0, 23, 24, 255]}}}",
        "{\"ProjectRequest\": {\"RetrieveProject\": {\"vehicle_id\": " + vid + "}}}",
        "{\"DisconnectRequest\": {\"session_id\": {\"Control\": " + vid + "}}}",
        "\"ListVehiclesRequest\"",
    };
    EXPECT_EQ(messages, expected);
}

// The service stops reading; a 12 MB upload fills the socket buffers and holds the writer. No
// request waits for it: forty control requests and seventeen project requests are queued at
// once; the forty asked again replace the ones still waiting, so the service reads one request
// per vehicle, in order, once it reads again, and the answers match the second round's requests.
TEST(HalvoRequests, AServiceThatStopsReadingHoldsNoRequestAndARetryReplacesTheWaitingOne) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    peer.command("control accept 1");
    ASSERT_TRUE(writer_held(peer, s.client));
    const auto name = [](int i) { return "vehicle-" + std::to_string(i); };
    // Judged by the time asleep, not the wall time: 80 requests of eight fresh key pairs each take
    // seconds on a busy machine without waiting once.
    const TestUtil::ThreadSleep sleep;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) ASSERT_FALSE(s.client.controlVehicle(name(i))) << i;
    }
    for (uint8_t i = 1; i <= 17; ++i) {
        VehicleId id;
        id.bytes.fill(i);
        ASSERT_FALSE(s.client.sendProjectRequest(ProjectRequest(RetrieveProject{id})));
    }
    EXPECT_LT(sleep.slept(), 1s);

    peer.command("resume-read");
    ASSERT_TRUE(peer.waitFor([&] { return sent<ControlVehicleByNameRequest>(peer).size() >= 40; }, 60s)) << log_text();
    using Project = Value<"ProjectRequest", ProjectRequest>;
    ASSERT_TRUE(peer.waitFor([&] { return sent<Project>(peer).size() == 17; }, 60s)) << log_text();
    const std::vector<ControlVehicleByNameRequest> controls = sent<ControlVehicleByNameRequest>(peer);
    ASSERT_EQ(controls.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(controls[static_cast<size_t>(i)].vehicle_name, name(i));
    const std::vector<Project> projects = sent<Project>(peer);
    for (uint8_t i = 1; i <= 17; ++i) EXPECT_EQ(projects[i - 1].value.get<RetrieveProject>()->vehicle_id.bytes[0], i);
    // Every answer meets its pending request: the replaced ones left the pending map.
    for (int i = 0; i < 40; ++i) {
        std::optional<ClientEvent> e = s.next();
        ASSERT_TRUE(e) << i;
        ASSERT_TRUE(e->is<ClientEvent::ControlAccepted>()) << i;
        EXPECT_EQ(e->get<ClientEvent::ControlAccepted>()->vehicleName, name(i));
    }
    EXPECT_EQ(peer.count("accepted "), 1u);  // all over the one connection
}

// A service that answers heartbeats but takes nothing more: after 2 s without a byte written the
// client says so once (its panel reads serviceNotReading), and after more than 10 s it is made
// anew, as for a silent service; the new connection reads again.
TEST(HalvoRequests, AStalledConnectionIsReportedOnceAndReplacedAfterTenSeconds) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    // Until the buffers are full the writer still moves: the simulated seconds start once it is held.
    ASSERT_TRUE(writer_held(peer, s.client));
    const std::string heartbeat = "send " + hex_of(ServerMessage(Unit<"Heartbeat">{}));
    const std::string authed = "send " + hex_of(ServerMessage(Unit<"AuthenticatedHeartbeat">{}));
    auto second = [&] {
        peer.command(heartbeat);
        peer.command(authed);
        // Paces the service's heartbeats to the simulated second (one read late only stamps a
        // later second: the service stays answering either way).
        std::this_thread::sleep_for(50ms);
        s.tick(1s);
    };
    second();
    second();
    EXPECT_FALSE(s.client.serviceNotReading());
    second();
    EXPECT_TRUE(s.client.serviceNotReading());
    for (int i = 0; i < 7; ++i) second();
    EXPECT_EQ(log_count("Halvo service not reading: nothing written for more than 2 s"), 1u) << log_text();
    EXPECT_EQ(log_count("Resetting Halvo Client: "), 0u) << log_text();
    second();  // 11 s
    EXPECT_EQ(log_count("Resetting Halvo Client: Halvo service not reading"), 1u) << log_text();
    EXPECT_FALSE(s.client.serviceNotReading());
    EXPECT_EQ(log_count("Resetting Halvo Client: No heartbeat"), 0u) << log_text();
    ASSERT_TRUE(s.authenticate()) << log_text();
    EXPECT_EQ(peer.count("accepted "), 2u);
}

TEST(HalvoRequests, AFullEventQueueHoldsNoRequestBack) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("control accept 1");
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    std::vector<uint8_t> body;
    encode_server_message(ServerMessage(Unit<"DisconnectRelayRequest">{}), body);
    peer.command("repeat 20 " + hex_of(body));
    // 16 events queued, and the receive task has read the 17th and waits for room.
    ASSERT_TRUE(wait_for_log("ServerMessage::DisconnectRelayRequest", 20s, 17)) << log_text();
    const TestUtil::ThreadSleep sleep;  // the calls never wait: their time asleep, not on the wall
    EXPECT_TRUE(s.client.isAuthenticated());
    EXPECT_FALSE(s.client.controlVehicle("truck-7"));
    s.tick(2001ms);
    EXPECT_LT(sleep.slept(), 2s);
    ASSERT_TRUE(peer.waitFor([&] { return sent<ControlVehicleByNameRequest>(peer).size() == 1; })) << log_text();
    for (int i = 0; i < 20; ++i) {
        std::optional<ClientEvent> e = s.next();
        ASSERT_TRUE(e) << i;
        EXPECT_TRUE(e->is<ClientEvent::DisconnectRelay>()) << i;
    }
    std::optional<ClientEvent> accepted = s.next();
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->is<ClientEvent::ControlAccepted>());
}

// The connection task ends on a resolver fault while the old connection's receive task still
// reads, and an authentication arrives there: a session without a writer. The task closes its
// request queue before it logs the fault, so every request after the line fails, and the line
// counts the requests that went with the queue. Also with a resolution that sleeps before it
// throws, as one waiting for a name server does: the client's process then looks still although
// the task lives and its queue still takes requests; the upkeep queues two meanwhile.
TEST(HalvoRequests, AClosedRequestQueueGivesSendError) {
    struct Case {
        std::chrono::milliseconds resolution;  // before the fault is thrown
        int dropped;                           // requests still queued when it comes
    };
    for (const Case c : {Case{0ms, 0}, Case{3000ms, 2}}) {
        SCOPED_TRACE("the faulting resolution takes " + std::to_string(c.resolution.count()) + " ms");
        test_host().clearLogs();
        FakeHalvoPeer peer("server", {"--listen", "127.0.0.1", "--listen", "127.0.0.2"});
        ASSERT_TRUE(peer.ok());
        peer.command("auth success 4");  // no authenticated heartbeats: what is queued is known
        const std::string name = "halvo.test:" + std::to_string(peer.port());
        TestSession s;
        s.system.answer(name, {peer.address()});
        ASSERT_TRUE(s.start(name, false)) << log_text();
        s.system.answer(name, {"127.0.0.2:" + std::to_string(peer.port())});
        ASSERT_TRUE(wait_for_log("Halvo server has new address ")) << log_text();
        s.system.delay(name, c.resolution);
        s.system.fail(name, true);
        s.tick(2001ms);  // a heartbeat goes out, then the connection is given up
        if (c.dropped > 0) {
            // The new cycle resolves: an authentication request and a heartbeat wait for it.
            ASSERT_TRUE(wait_until([&] { return !s.client.isAuthenticated(); }, 20s));
            s.tick(2001ms);
        }
        // The new cycle's resolution has thrown and the connection task has ended with it.
        ASSERT_TRUE(wait_for_log("Halvo connection task ended by a fault: ")) << log_text();
        EXPECT_EQ(log_lines_equal("Halvo connection task ended by a fault: resolver fault; queued requests dropped: " +
                                  std::to_string(c.dropped)),
                  1u)
            << log_text();
        EXPECT_FALSE(s.client.isAuthenticated());
        AuthenticationSuccess again;
        again.session_token.bytes.fill(0x77);
        again.protocol_version = 6;
        send_message(peer, ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(again)}));
        ASSERT_TRUE(wait_until([&] { return s.client.isAuthenticated(); }, 20s)) << log_text();
        RequestResult r = s.client.controlVehicle("truck-7");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, HalvoClientError::Kind::SendError);
        EXPECT_EQ(r->text(), "SendError: `channel closed`");
        ASSERT_TRUE(r->unsent);
        const auto* message = r->unsent->get<Authenticated>();
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->message.is<ControlVehicleByNameRequest>());
        EXPECT_EQ(message->session_token, again.session_token);
        r = s.client.sendProjectRequest(ProjectRequest(RetrieveProject{}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, HalvoClientError::Kind::SendError);
        EXPECT_EQ(peer.count("accepted "), 1u);
    }
}

TEST(HalvoRequests, TheLogNeverShowsTokensOrKeys) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("control accept 8");
    peer.command("monitor accept");
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    ASSERT_FALSE(s.client.controlVehicle("truck-7"));
    ASSERT_FALSE(s.client.monitorVehicle("truck-7"));
    std::vector<std::vector<uint8_t>> secrets;
    for (int i = 0; i < 2; ++i) {
        std::optional<ClientEvent> e = s.next();
        ASSERT_TRUE(e);
        if (auto* c = e->get<ClientEvent::ControlAccepted>())
            for (const LinkKeyPair& k : c->keyPairs) secrets.emplace_back(k.secretKey().begin(), k.secretKey().end());
        if (auto* m = e->get<ClientEvent::MonitorAccepted>()) secrets.emplace_back(m->keyPair.secretKey().begin(), m->keyPair.secretKey().end());
    }
    ASSERT_EQ(secrets.size(), 9u);
    s.tick(2001ms);
    s.tick(2001ms);
    ASSERT_TRUE(peer.waitFor([&] { return count_containing(client_trees(peer), "AuthenticatedHeartbeat") >= 2; }));
    // The session token of the peer's first connection, as the peer made it.
    std::vector<uint8_t> token(32);
    for (size_t i = 0; i < 32; ++i) token[i] = static_cast<uint8_t>(0xA0 + 7 + i);
    secrets.push_back(token);
    const TlsIdentity identity = test_pki().clientIdentity();
    const std::span<const uint8_t> key = identity.privateKey.bytes();
    secrets.emplace_back(key.begin() + 16, key.begin() + 48);
    const std::string log = log_text();
    ASSERT_NE(log.find("ServerMessage::ControlVehicleResponse"), std::string::npos);  // answers are logged...
    EXPECT_EQ(log.find(kTestIdToken), std::string::npos);
    for (const std::vector<uint8_t>& secret : secrets) {  // ...but none of these in any form
        for (const std::string& form : {hex_of(secret), numbers(secret), base64_encode_bytes(secret.data(), secret.size(), Base64Alphabet::StandardPadded)}) {
            std::string upper = form;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(log.find(form.substr(0, 40)), std::string::npos) << form;
            EXPECT_EQ(log.find(upper.substr(0, 40)), std::string::npos) << upper;
        }
    }
}

}  // namespace
}  // namespace Mirn::halvo_client
