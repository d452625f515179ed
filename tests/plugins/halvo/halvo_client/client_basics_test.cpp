// The client's records and its state before any connection: the configuration and its text, the
// texts of the authentication state and of the errors, X25519 key pairs checked with libsodium,
// link addresses as bind entries, an unusable identity, and a fresh client that has no session.

#include <gtest/gtest.h>

#include <sodium.h>

#include "plugins/halvo/halvo_client/client_state.h"
#include "plugins/halvo/halvo_client/link_binds.h"
#include "plugins/halvo/halvo_client/tls_config.h"
#include "plugins/halvo/support/client_harness.h"
#include "plugins/halvo/support/halvo_peer.h"

namespace Mirn::halvo_client {
namespace {

using namespace halvo_test;
using namespace std::chrono_literals;

// Builds two configurations that differ in connection type alone, then runs tables of
// authentication states and errors through their text() methods. The expected strings are compared
// in full, so a change of wording, quoting or spacing fails here.
TEST(HalvoClientBasics, ConfigurationAndTexts) {
    const ClientConfig config =
        ClientConfig::make(id_token_method("secret-token"), halvo_shared::ConnectionType(halvo_shared::Unit<"Operator">{}));
    // Without further settings a client binds to one entry, the IPv4 wildcard address with no
    // interface name.
    ASSERT_EQ(config.bindList.size(), 1u);
    EXPECT_EQ(ip_address_text(config.bindList[0].address), "0.0.0.0");
    EXPECT_EQ(config.bindList[0].interfaceName, "");
    EXPECT_FALSE(config.linkBindTracking);
    EXPECT_EQ(config.serverName, kHalvoServerName);
    EXPECT_EQ(config.text(), "Halvo Client Config with auth method IdToken for connection type Operator");
    const ClientConfig vehicle =
        ClientConfig::make(id_token_method("secret-token"), halvo_shared::ConnectionType(halvo_shared::Unit<"Vehicle">{}));
    EXPECT_EQ(vehicle.text(), "Halvo Client Config with auth method IdToken for connection type Vehicle");
    // The text names the authentication method but must not carry its token, because the client
    // writes this text to its log when it is created.
    EXPECT_EQ(config.text().find("secret-token"), std::string::npos);

    // An IPv4 address occupies the first four bytes of ip and leaves the v6 flag unset; with the
    // flag set, all sixteen bytes are read.
    AuthState::Authenticated v4;
    v4.serverAddress.ip = {10, 1, 2, 3};
    v4.serverAddress.port = 443;
    AuthState::Authenticated v6;
    v6.serverAddress.v6 = true;
    v6.serverAddress.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    v6.serverAddress.port = 8443;
    struct Case {
        AuthState state;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({AuthState(), "Authentication not yet attempted"});
    cases.push_back({AuthState(AuthState::ValidationError{"token expired"}), "Validation error: token expired"});
    // An empty reason still yields the prefix, including the colon and the trailing space.
    cases.push_back({AuthState(AuthState::ValidationError{""}), "Validation error: "});
    cases.push_back({AuthState(std::move(v4)), "Connected to 10.1.2.3:443"});
    // The bytes 20 01 0d b8, eleven zeros and 01 shorten to 2001:db8::1. The brackets keep the
    // colons of the address apart from the one before the port.
    cases.push_back({AuthState(std::move(v6)), "Connected to [2001:db8::1]:8443"});
    for (const Case& c : cases) EXPECT_EQ(c.state.text(), c.text);

    // sendFailed is given the message that could not be sent, yet the text reports just the closed
    // channel and nothing of the message.
    for (const auto& [error, text] : std::initializer_list<std::pair<HalvoClientError, const char*>>{
             {HalvoClientError::notAuthenticated(), "Halvo Client is not authenticated"},
             {HalvoClientError::sendFailed(halvo_shared::heartbeat_message()), "SendError: `channel closed`"},
             {HalvoClientError::io("disk on fire"), "Io Error: `disk on fire`"},
             {HalvoClientError{HalvoClientError::Kind::TlsError, "bad record mac", {}}, "TlsError bad record mac"},
             {HalvoClientError{HalvoClientError::Kind::AddressError, "nowhere", {}}, "AddressError nowhere"},
         })
        EXPECT_EQ(error.text(), text);
}

// Recomputes the public key from the secret with an independent library, so a pair whose halves do
// not belong together fails. Moving a pair must hand over the secret and leave zeros behind.
TEST(HalvoClientBasics, KeyPairsAreX25519AndWipedWhenMoved) {
    // sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
    // failure, so anything from 0 up is fine.
    ASSERT_GE(sodium_init(), 0);
    std::vector<halvo_shared::PublicKey> seen;
    for (int i = 0; i < 32; ++i) {
        std::optional<LinkKeyPair> pair = LinkKeyPair::generate();
        ASSERT_TRUE(pair);
        // libsodium clamps the secret as RFC 7748 does and multiplies with the base point.
        std::array<uint8_t, 32> expected{};
        ASSERT_EQ(crypto_scalarmult_base(expected.data(), pair->secretKey().data()), 0);
        EXPECT_EQ(pair->publicKey().bytes, expected);
        // Compares the new key with all earlier ones; a generator that repeated itself at once
        // would fail in the second round.
        for (const halvo_shared::PublicKey& k : seen) EXPECT_NE(k, pair->publicKey());
        seen.push_back(pair->publicKey());
        // Takes a copy before the move, since the source no longer holds the secret afterwards.
        const std::array<uint8_t, 32> secret = pair->secretKey();
        LinkKeyPair moved = std::move(*pair);
        EXPECT_EQ(moved.secretKey(), secret);
        // The move took the contents of the pair, not the optional itself, so pair is still
        // engaged and can be read here.
        EXPECT_EQ(pair->secretKey(), (std::array<uint8_t, 32>{}));
    }
}

TEST(HalvoClientBasics, LinkAddressesAsBindEntries) {
    struct Case {
        std::optional<std::string> text;
        const char* entry;
    };
    for (const Case& c : std::initializer_list<Case>{{"10.0.0.5", "10.0.0.5"},
                                                     {"192.168.1.7", "192.168.1.7"},
                                                     {"127.0.0.1", "0.0.0.0"},
                                                     {"127.8.9.10", "0.0.0.0"},
                                                     {"0.0.0.0", "0.0.0.0"},
                                                     {"::1", "0.0.0.0"},
                                                     {"::", "0.0.0.0"},
                                                     {"fe80::2", "fe80::2"},
                                                     {"", "0.0.0.0"},
                                                     {"not an address", "0.0.0.0"},
                                                     {"10.0.0.5:80", "0.0.0.0"},
                                                     {std::nullopt, "0.0.0.0"}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(ip_address_text(usable_bind_address(c.text)), c.entry);
    }
    const BindEntry a{*parse_ip_address("10.0.0.5"), ""};
    const BindEntry named{*parse_ip_address("10.0.0.5"), "eth1"};
    const BindEntry b{*parse_ip_address("10.0.0.6"), ""};
    EXPECT_TRUE(same_bind_addresses({a, b}, {named, b}));  // names are not compared
    // The lists are compared position by position, so the same addresses in another order count as
    // different.
    EXPECT_FALSE(same_bind_addresses({a, b}, {b, a}));
    // A duplicate is not collapsed: lists of one and two entries differ.
    EXPECT_FALSE(same_bind_addresses({a}, {a, a}));
    EXPECT_TRUE(valid_dns_name(kHalvoServerName));
    // A DNS label may have at most 63 characters, so 64 is the shortest length that must be
    // refused.
    const std::string longLabel(64, 'a');
    // These names break different rules: empty, a space, a hyphen at the start or end of a label,
    // an empty label in the middle, a trailing dot, and an overlong label.
    for (const std::string& bad : {std::string(), std::string("bad name"), std::string("-lead.example"), std::string("trail-.example"),
                                   std::string("a..b"), std::string("dot."), longLabel})
        EXPECT_FALSE(valid_dns_name(bad)) << bad;
}

// Starts each row from a fresh test configuration and damages one part of its identity, so a
// refusal can be traced to that part.
TEST(HalvoClientBasics, AnUnusableIdentityMakesNoClient) {
    struct Case {
        const char* name;
        std::function<void(TlsIdentity&)> spoil;
    };
    // The first three rows hold data that cannot be parsed. In the last one the certificate is
    // well formed but does not match the private key, which takes a comparison of the two to
    // notice.
    for (const Case& c : std::initializer_list<Case>{
             {"anchor", [](TlsIdentity& i) { i.trustAnchor.resize(i.trustAnchor.size() / 2); }},
             {"certificate", [](TlsIdentity& i) { i.certificate.resize(40); }},
             {"key", [](TlsIdentity& i) { i.privateKey = SecretBytes(std::vector<uint8_t>{1, 2, 3}); }},
             {"key of another certificate", [](TlsIdentity& i) { i.certificate = i.trustAnchor; }},
         }) {
        SCOPED_TRACE(c.name);
        ClientConfig config = test_config();
        c.spoil(config.identity);
        // Clears what the previous row logged; otherwise the count of exactly one below would fail
        // from the second row on.
        test_host().clearLogs();
        HalvoClient client = HalvoClient::New::create("127.0.0.1:1", config, nullptr, false);
        EXPECT_FALSE(client);
        EXPECT_EQ(log_count("Invalid Halvo Client certificates"), 1u) << log_text();
    }
}

// Checks the state a client reports before it has ever connected, then waits for one refused
// attempt and checks that the state still shows no connection.
TEST(HalvoClientBasics, AFreshClientHasNoSession) {
    // Nothing listens there: the client keeps trying while the test looks at it.
    test_host().clearLogs();
    auto shared = std::make_shared<ClientShared>();
    HalvoClient client = HalvoClient::New::create("127.0.0.1:1", test_config(), shared, false);
    ASSERT_TRUE(client);
    EXPECT_EQ(log_count("Creating Halvo Client using Halvo Client Config with auth method IdToken for connection type Operator"), 1u);
    EXPECT_EQ(client.authStateText(), "Authentication not yet attempted");
    EXPECT_FALSE(client.isAuthenticated());
    EXPECT_FALSE(client.hasInvalidCredentials());
    // Empty, as opposed to Disconnected, shows that the connection task is still alive and could
    // yet produce events.
    EXPECT_EQ(client.tryRecvEvent().status, EventPoll::Status::Empty);
    // A RequestResult holds a value when the request failed, so ASSERT_TRUE demands an error here.
    // All six requests must be refused at once with AuthenticationError.
    for (RequestResult r : {client.controlVehicle("v"), client.monitorVehicle("v"),
                            client.sendSetupRelayLinkResponse({}, {}), client.sendControlLinksResponse({}, {}, std::nullopt),
                            client.sendMonitorLinksResponse({}),
                            client.sendProjectRequest(halvo_shared::ProjectRequest(halvo_shared::RetrieveProject{}))}) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, HalvoClientError::Kind::AuthenticationError);
    }
    // Ending a session that does not exist must be harmless.
    client.disconnectSession({});
    EXPECT_FALSE(client.connectionInfo());
    // Waiting for this line ensures that an attempt has really failed before the checks below. 111
    // is the Linux number for a refused connection.
    ASSERT_TRUE(wait_for_log("Connection failed to server 127.0.0.1:1 using bind_ip 0.0.0.0 and bind_device None with error: "
                             "Connection refused (os error 111) (kind: ConnectionRefused). Trying again..."))
        << log_text();
    EXPECT_FALSE(client.connectionInfo());  // no TCP connection yet
    EXPECT_FALSE(client.vehicleListRequestedRecently());
    client.requestVehicleList();  // not authenticated: nothing queued, but the stamp is taken
    EXPECT_TRUE(client.vehicleListRequestedRecently());

    // Dropped during its 2 s pause: the thread ends at once.
    const auto start = std::chrono::steady_clock::now();
    // Assigning an empty client destroys the running one. The pause has only just begun, so a drop
    // that sat it out would take close to 2 s and miss the 1.5 s limit.
    client = HalvoClient();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// Makes name resolution take 1.2 s, drops the client in the middle of it and compares the time the
// drop returned with the time the resolution ended.
TEST(HalvoClientBasics, DroppingWaitsForAResolutionInProgress) {
    TestSystem system;
    system.delay("slow.test:1", 1200ms);
    ClientConfig config = test_config();
    // The client uses the services of the local system object, which is declared first and
    // therefore destroyed after the client.
    config.system = system.services();
    HalvoClient client = HalvoClient::New::create("slow.test:1", config, nullptr, false);
    ASSERT_TRUE(client);
    // The drop must come after a resolution has started; an earlier one would have nothing to wait
    // for and prove nothing.
    ASSERT_TRUE(wait_until([&] { return system.resolutions("slow.test:1") > 0; }, 20s)) << "no resolution started";
    const auto start = std::chrono::steady_clock::now();
    client = HalvoClient();
    const auto end = std::chrono::steady_clock::now();
    // The drop came back after the resolution it found running had ended.
    const std::optional<std::chrono::steady_clock::time_point> resolved = system.lastResolutionEnd("slow.test:1");
    ASSERT_TRUE(resolved) << "the drop did not wait for the resolution";
    // Comparing times matters because the resolution could also finish between the drop's return
    // and the query above; its end would then be later than the drop's.
    EXPECT_LE(*resolved, end);
    EXPECT_LT(end - start, 5s);
}

// Unlike an unusable identity, a bad server name does not stop create from returning a client; the
// error appears later, in the connection task.
TEST(HalvoClientBasics, AnInvalidServerNameEndsTheConnectionTask) {
    test_host().clearLogs();
    ClientConfig config = test_config();
    config.serverName = "not a dns name";
    HalvoClient client = HalvoClient::New::create("127.0.0.1:1", config, nullptr, false);
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_for_log("Invalid DNS name not a dns name caused error: ")) << log_text();
    EXPECT_EQ(log_count("Exiting Thread..."), 1u);
    // Its task was the only producer of events: the queue reports that no one is left.
    ASSERT_TRUE(wait_until([&] { return client.tryRecvEvent().status == EventPoll::Status::Disconnected; }, 5s));
    // The name is checked before any connection attempt. With the task gone by now, no such line
    // can still arrive.
    EXPECT_EQ(log_count("Connecting to "), 0u);
}

}  // namespace
}  // namespace Mirn::halvo_client
