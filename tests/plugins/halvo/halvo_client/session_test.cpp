// The session against the fake Halvo service: authentication and its counters across
// re-creations, the service's refusals, heartbeats by protocol version, the 10 s deadlines on
// the test's clock, a renewed session, and the relay selector's inputs.

#include <gtest/gtest.h>

#include "session_support.h"

namespace Mirn::halvo_client {
namespace {

using namespace halvo_test;
using namespace halvo_shared;
using namespace std::chrono_literals;

// The text stops right after the inner colon, so a caller appends the request body. In the
// expected strings below, the closing "}}}" ends the body, the "Unauthenticated" object and the
// outer object, in that order.
const std::string kAuthRequest = "{\"Unauthenticated\": {\"AuthenticationRequest\": ";

// Keeps the peer's order, so element n - 1 is the n-th authentication request it received. rfind
// with position 0 can match only at the start of the text, which makes it a prefix test.
std::vector<std::string> auth_requests(const FakeHalvoPeer& peer) {
    std::vector<std::string> out;
    for (const std::string& t : client_trees(peer))
        if (t.rfind(kAuthRequest, 0) == 0) out.push_back(t);
    return out;
}

// Drives one client through four authentications, with a silent service forcing a re-creation
// before each of the last three. The whole request texts are compared, so the test also pins the
// field order and the null values of the first attempt.
TEST(HalvoSession, CountersNullThenTwoThreeFourAcrossRecreation) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("heartbeat off");  // the answer times stay those of creation and authentication
    peer.command("authed-heartbeat off");
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    for (int round = 1; round <= 3; ++round) {
        // Silent for more than 10 s on the test's clock: re-created, then authenticated again.
        s.tick(10s + 1ns);
        // The log is cleared once before the loop, so the count grows with each round. Both
        // deadlines have passed by now, since the authenticated answer is 10 s + 1 ns old and the
        // plain one older still; the reason given is the plain one.
        ASSERT_EQ(log_count("Resetting Halvo Client: No heartbeat response from server"), static_cast<size_t>(round));
        EXPECT_EQ(s.client.authStateText(), "Authentication not yet attempted");
        s.system.advance(1ms);
        ASSERT_TRUE(s.authenticate()) << log_text();
    }
    // One request from start() and one from each of the three rounds make four.
    const std::vector<std::string> requests = auth_requests(peer);
    ASSERT_EQ(requests.size(), 4u);
    const std::string token = "\"authentication_method\": {\"IdToken\": \"" + std::string(kTestIdToken) + "\"}";
    EXPECT_EQ(requests[0], kAuthRequest + "{\"connection_type\": \"Operator\", " + token +
                               ", \"old_connection_id\": null, \"connection_counter\": null, \"protocol_version\": 6}}}");
    // For n = 3, requests[2] must name peer_connection_id(2) with the triple [7, 7, 2] and carry
    // connection_counter 3. The old connection is therefore the one from the success just before,
    // not the first one.
    for (int n = 2; n <= 4; ++n) {
        // Each attempt names the connection the last success gave and counts on from 1.
        EXPECT_EQ(requests[static_cast<size_t>(n - 1)],
                  kAuthRequest + "{\"connection_type\": \"Operator\", " + token + ", \"old_connection_id\": [{\"id\": " +
                      peer_connection_id(n - 1) + ", \"connection_type\": \"Operator\"}, [7, 7, " + std::to_string(n - 1) +
                      "]], \"connection_counter\": " + std::to_string(n) + ", \"protocol_version\": 6}}}");
    }
    // The record holds the number of the last successful authentication and a request sends that
    // number plus one: it stood at 3 when the fourth request went out with 4, and that success
    // raised it to 4.
    EXPECT_EQ(s.shared->reconnection.lock()->counter(), 4);
    EXPECT_EQ(peer.count("accepted "), 4u);
    EXPECT_EQ(peer.count("bad-token"), 0u);
}

TEST(HalvoSession, AnUnansweredAuthenticationIsShownAsSent) {
    // A service that takes the requests and answers none: the state says that the requests go
    // out, attempt after attempt, until an answer comes.
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("auth ignore");
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.create(peer.address()));
    EXPECT_EQ(s.client.authStateText(), "Authentication not yet attempted");
    // Creating the client sends no authentication request, as the state text above shows; the
    // first one goes out with this frame.
    s.frame();
    ASSERT_TRUE(wait_until([&] { return auth_requests(peer).size() == 1; }, 20s)) << log_text();
    const std::string sent = "Authentication sent to 127.0.0.1:" + std::to_string(peer.port()) + ", no answer yet";
    // The peer can have the request before the client's state text has changed, so the text is
    // polled instead of being read once after the wait above.
    EXPECT_TRUE(wait_until([&] { return s.client.authStateText() == sent; }, 10s)) << s.client.authStateText();
    s.tick(2001ms);
    ASSERT_TRUE(wait_until([&] { return auth_requests(peer).size() == 2; }, 20s)) << log_text();
    // A repeated attempt must not send the text back to "not yet attempted" in between; it stays
    // the same for as long as no answer comes.
    EXPECT_EQ(s.client.authStateText(), sent);

    peer.command("auth success 6");
    s.tick(2001ms);
    ASSERT_TRUE(wait_until([&] { return s.client.isAuthenticated(); }, 20s)) << log_text();
    EXPECT_EQ(s.client.authStateText(), "Connected to 127.0.0.1:" + std::to_string(peer.port()));
}

TEST(HalvoSession, RefusalsAndUnknownErrorsChangeTheState) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    // What follows "validation" comes back as the text of the service's error, which is how "token
    // expired" reaches the state text and the log line below.
    peer.command("auth validation token expired");
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.create(peer.address()));
    s.frame();
    ASSERT_TRUE(wait_until([&] { return s.client.hasInvalidCredentials(); }, 20s)) << log_text();
    EXPECT_EQ(s.client.authStateText(), "Validation error: token expired");
    ASSERT_TRUE(wait_for_log("Auth state changed: \"Validation error: token expired\""));
    std::vector<Mirn::Test::FakeLogRecord> logs = test_host().logs();
    // The record itself is looked up, since finding the message in the log says nothing about its
    // level or target. A refusal is logged as an error, the later connection as info.
    auto line = std::find_if(logs.begin(), logs.end(), [](const auto& r) { return r.message == "Auth state changed: \"Validation error: token expired\""; });
    ASSERT_NE(line, logs.end()) << log_text();
    EXPECT_EQ(line->level, 4);  // error
    EXPECT_EQ(line->target, "halvo_client");

    peer.command("auth unknown");
    // A refusal does not stop the client: a little over 2 s later it asks again. The unknown error
    // then replaces the validation error, so the credentials no longer count as invalid.
    s.tick(2001ms);
    ASSERT_TRUE(wait_for_log("Auth state changed: \"Authentication not yet attempted\"")) << log_text();
    EXPECT_FALSE(s.client.hasInvalidCredentials());

    peer.command("auth success 6");
    s.tick(2001ms);
    ASSERT_TRUE(wait_until([&] { return s.client.isAuthenticated(); }, 20s)) << log_text();
    const std::string connected = "Connected to 127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(s.client.authStateText(), connected);
    ASSERT_TRUE(wait_for_log("Auth state changed: \"" + connected + "\""));
    // The records are fetched again because the earlier list was taken before the connection. The
    // assignment also invalidates the old iterator, so the search has to be repeated before line
    // is used.
    logs = test_host().logs();
    line = std::find_if(logs.begin(), logs.end(), [&](const auto& r) { return r.message == "Auth state changed: \"" + connected + "\""; });
    ASSERT_NE(line, logs.end());
    EXPECT_EQ(line->level, 2);  // info
    // Refusals touch neither the reconnection record nor its counter.
    EXPECT_EQ(s.shared->reconnection.lock()->counter(), 1);
}

// Plain heartbeats are answered and authenticated ones are not, so a reset can only come from the
// second deadline. Versions 5 and 6 send authenticated heartbeats and are held to their answers;
// version 4 and a response with no version are not, and the session must survive.
TEST(HalvoSession, HeartbeatsAndDeadlinesByProtocolVersion) {
    struct Case {
        const char* version;
        bool authedHeartbeats;
        const char* resetReason;  // after 10 s + 1 ns without authenticated answers, plain ones answered
    };
    for (const Case& c : std::initializer_list<Case>{{"4", false, nullptr},
                                                     {"none", false, nullptr},
                                                     {"5", true, "Resetting Halvo Client: No authed heartbeat response from server"},
                                                     {"6", true, "Resetting Halvo Client: No authed heartbeat response from server"}}) {
        SCOPED_TRACE(c.version);
        FakeHalvoPeer peer;
        ASSERT_TRUE(peer.ok());
        peer.command(std::string("auth success ") + c.version);
        peer.command("authed-heartbeat off");
        test_host().clearLogs();
        TestSession s;
        ASSERT_TRUE(s.start(peer.address())) << log_text();

        // 6 s later a heartbeat goes out and is answered; a frame behind the answer marks it as handled.
        s.tick(6s);
        // The request serves as a marker. It is sent after the heartbeats of the 6 s tick, so once
        // the peer has it, those heartbeats are among the trees counted below.
        s.client.requestVehicleList();
        ASSERT_TRUE(peer.waitFor([&] { return count_containing(client_trees(peer), "ListVehiclesRequest") == 1; })) << log_text();
        send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));
        ASSERT_TRUE(s.next());
        const std::vector<std::string> trees = client_trees(peer);
        EXPECT_EQ(count_containing(trees, "{\"Unauthenticated\": \"Heartbeat\"}"), 2u);  // at creation and now
        EXPECT_EQ(count_containing(trees, "\"AuthenticatedHeartbeat\""), c.authedHeartbeats ? 1u : 0u);

        s.tick(4s + 1ns);  // the plain answer came 4 s ago, the last authenticated one (the session) 10 s + 1 ns ago
        // The bare prefix counts resets for whatever reason, so the cases without a resetReason
        // prove that none happened, and the others that there was just one.
        EXPECT_EQ(log_count("Resetting Halvo Client: "), c.resetReason ? 1u : 0u) << log_text();
        if (c.resetReason) {
            EXPECT_EQ(log_count(c.resetReason), 1u);
        }
        EXPECT_EQ(peer.count("bad-token"), 0u);
    }
}

// Pins the deadline as strictly greater than 10 s. Since start() leaves the clock 1 ms after
// creation, a tick of 10 s - 1 ms lands on the limit itself, and one more nanosecond crosses it.
TEST(HalvoSession, TenSecondsIsNotLateTenSecondsAndANanosecondIs) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("heartbeat off");
    peer.command("authed-heartbeat off");
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();  // the answer times: creation (plain), 1 ms later (authenticated)
    s.tick(10s - 1ms);                          // exactly 10 s since creation
    EXPECT_EQ(log_count("Resetting Halvo Client"), 0u);
    EXPECT_TRUE(s.client.isAuthenticated());
    s.tick(1ns);
    EXPECT_EQ(log_count("Resetting Halvo Client: No heartbeat response from server"), 1u) << log_text();
    // The authenticated answer is 1 ms younger than the plain one and still in time here, so the
    // plain deadline must be the sole cause and must fire once.
    EXPECT_EQ(log_count("Resetting Halvo Client"), 1u);
    EXPECT_FALSE(s.client.isAuthenticated());
}

// Sends a second AuthenticationResponse into a running session while a request is waiting. The
// session has to take the new token and connection id, yet keep the waiting request, with no new
// state change logged.
TEST(HalvoSession, ARenewedSessionKeepsItsRequestsAndTakesTheNewToken) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    ASSERT_FALSE(s.client.controlVehicle("truck-7"));  // the peer does not answer it yet
    ASSERT_TRUE(peer.waitFor([&] { return count_containing(client_trees(peer), "ControlVehicleByNameRequest") == 1; }));
    // The client picks the request id itself, so the test reads it from the frame the peer
    // received. Without the right id the answer below could not be matched to the request.
    RequestId pending;
    for (const PeerFrame& f : peer.frames()) {
        ClientMessage m;
        if (!decode_client_message(f.body, m)) continue;
        if (const auto* a = m.get<Authenticated>())
            if (const auto* c = a->message.get<ControlVehicleByNameRequest>()) pending = c->request_id;
    }

    AuthenticationSuccess renewed;
    // Each byte differs from its neighbours, running from 0x11 to 0x30 (17 to 48), so a shifted or
    // reordered token would show in the comparison at the end.
    for (size_t i = 0; i < 32; ++i) renewed.session_token.bytes[i] = static_cast<uint8_t>(0x11 + i);
    renewed.connection_id.connection_id.id.bytes.fill(0x99);
    renewed.connection_id.connection_id.connection_type = ConnectionType(Unit<"Operator">{});
    renewed.protocol_version = 6;
    send_message(peer, ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(renewed)}));
    // This answer follows the renewal on the same connection, so the event it yields shows that
    // the waiting request outlived the change of session. One link in the answer gives one key
    // pair in the event.
    ControlAccepted accepted;
    accepted.request_id = pending;
    accepted.link_count = 1;
    send_message(peer, ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(accepted)}));
    std::optional<ClientEvent> event = s.next();
    ASSERT_TRUE(event);
    ASSERT_TRUE(event->is<ClientEvent::ControlAccepted>());
    EXPECT_EQ(event->get<ClientEvent::ControlAccepted>()->keyPairs.size(), 1u);
    EXPECT_EQ(log_count("Auth state changed"), 1u);  // only the first authentication
    EXPECT_EQ(s.shared->reconnection.lock()->id()->connection_id.id.bytes[0], 0x99);

    s.tick(2001ms);  // a heartbeat pair: the authenticated one carries the new token
    // Here a bad token is the expected result: the test made up the renewed token, so the peer
    // does not know it and counts the heartbeat that carries it.
    ASSERT_TRUE(peer.waitFor([&] { return peer.count("bad-token") == 1; })) << log_text();
    // Builds the decimal list "17, 18, ..., 48", the form in which the peer's trees print a byte
    // array.
    std::string numbers;
    for (uint8_t b : renewed.session_token.bytes) numbers += (numbers.empty() ? "" : ", ") + std::to_string(b);
    EXPECT_EQ(count_containing(client_trees(peer), "{\"Authenticated\": {\"session_token\": [" + numbers + "], \"message\": "
                                                   "\"AuthenticatedHeartbeat\"}}"),
              1u);
}

TEST(HalvoSession, OnlyAVehicleClientOfVersionSixSelectsRelays) {
    struct Case {
        bool vehicle;
        const char* version;
        bool selector;
    };
    // Version 7 gets a selector as well, so 6 is the lowest version that does and not the only
    // one. The operator case has the right version and still gets none, which shows that both
    // conditions are needed.
    for (const Case& c : std::initializer_list<Case>{{true, "6", true}, {true, "7", true}, {true, "5", false}, {true, "none", false},
                                                     {false, "6", false}}) {
        SCOPED_TRACE(std::string(c.vehicle ? "vehicle " : "operator ") + c.version);
        FakeHalvoPeer peer;
        ASSERT_TRUE(peer.ok());
        peer.command(std::string("auth success ") + c.version);
        TestSession s;
        ASSERT_TRUE(s.start(peer.address(), c.vehicle)) << log_text();
        RelayInformation relay;
        relay.id.bytes.fill(0x42);
        relay.ip.ip = {10, 9, 8, 7};
        // Both relay messages also go to the clients without a selector, which must get past them
        // and still deliver the event of the message behind them.
        send_message(peer, ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{ListRelayResponse(ListRelaySuccess{{relay}})}));
        send_message(peer, ServerMessage(Value<"PreferredRelayResponse", PreferredRelayResponse>{PreferredRelayResponse(Unit<"Success">{})}));
        send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));  // behind both: handled when this arrives
        ASSERT_TRUE(s.next());
        bool present = false, answered = false;
        std::vector<RelayInformation> relays;
        // The callback runs for clients without a selector too, with a null pointer. The results
        // are copied into locals so that the checks after it do not touch the selector outside the
        // callback.
        s.client.withRelaySelector([&](RelaySelector* selector) {
            present = selector != nullptr;
            if (selector) {
                answered = selector->preferredRelaysAnswered();
                relays = selector->relays().value_or(std::vector<RelayInformation>{});
            }
        });
        EXPECT_EQ(present, c.selector);
        if (c.selector) {
            EXPECT_TRUE(answered);
            EXPECT_EQ(relays, std::vector<RelayInformation>{relay});
        }
        s.frame();  // the selector's step runs under the state without a fault
    }
}

}  // namespace
}  // namespace Mirn::halvo_client
