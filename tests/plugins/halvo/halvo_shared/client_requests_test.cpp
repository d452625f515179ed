// The client's requests as it builds them: the re-authentication counter and the stored
// connection identity across attempts.

#include <gtest/gtest.h>

#include "plugins/halvo/halvo_shared/client_requests.h"
#include "support.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;

// A failed encode is reported with EXPECT, so the function still returns whatever the body holds.
// That is why the caller asserts the size before it slices the result.
Bytes encoded(const AuthenticationRequest& request) {
    Bytes body;
    EXPECT_TRUE(encode_client_message(authentication_message(request), body));
    return body;
}

TEST(HalvoClientRequests, CounterFollowsSuccessesAndAttempts) {
    StoredConnectionIdentity identity;
    const ConnectionType side(Unit<"Operator">{});
    const AuthenticationRequest first = identity.nextRequest(side, "tok");
    // Before the first success there is no id to present and no count to send, and asking for a
    // request in that state leaves the counter at 0.
    EXPECT_FALSE(first.old_connection_id);
    EXPECT_FALSE(first.connection_counter);
    EXPECT_EQ(first.protocol_version, 6);
    const Bytes body = encoded(first);
    // 0xF6 is CBOR null: an unset optional keeps its key with a null value instead of being
    // dropped. Version 6 is below 24 and so fits in the single byte 0x06.
    const Bytes tail = cat({text("old_connection_id"), {0xF6}, text("connection_counter"), {0xF6}, text("protocol_version"), {0x06}});
    // This has to stop the test, because the subtraction below would step before begin() on a
    // shorter body.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(Bytes(body.end() - static_cast<std::ptrdiff_t>(tail.size()), body.end()), tail);
    EXPECT_EQ(identity.counter(), 0);

    SignedConnectionId id{{id_of<ConnectionUuid>(1), side}, {{9, 8, 7}}};
    identity.onSuccess(id);
    // The first success moves the counter from 0 to 1. After that each request takes the next
    // number, so three requests in a row carry 2, 3 and 4.
    EXPECT_EQ(identity.counter(), 1);
    const AuthenticationRequest second = identity.nextRequest(side, "tok");
    ASSERT_TRUE(second.old_connection_id);
    EXPECT_TRUE(*second.old_connection_id == id);
    EXPECT_EQ(second.connection_counter, 2);
    EXPECT_EQ(identity.nextRequest(side, "tok").connection_counter, 3);
    EXPECT_EQ(identity.nextRequest(side, "tok").connection_counter, 4);

    // A later success replaces the id and leaves the counter.
    SignedConnectionId other{{id_of<ConnectionUuid>(2), side}, {}};
    identity.onSuccess(other);
    const AuthenticationRequest fifth = identity.nextRequest(side, "tok");
    EXPECT_TRUE(*fifth.old_connection_id == other);
    // The last request carried 4 and the success in between added nothing, so this one carries 5.
    EXPECT_EQ(fifth.connection_counter, 5);
}

TEST(HalvoClientRequests, EnvelopesAreTheEncodersForms) {
    Bytes body;
    ASSERT_TRUE(encode_client_message(heartbeat_message(), body));
    EXPECT_EQ(body, cat({{0xA1}, text("Unauthenticated"), text("Heartbeat")}));
    SessionToken token;
    token.bytes = counting_key(3);
    ASSERT_TRUE(encode_client_message(authenticated_message(token, AuthenticatedClientMessage(Unit<"AuthenticatedHeartbeat">{})), body));
    // 0xA2 heads the two-entry record of token and message. The heartbeat has no payload, so it
    // stays a bare text and not a map.
    EXPECT_EQ(body, cat({{0xA1}, text("Authenticated"), {0xA2}, text("session_token"), key_array(counting_key(3)), text("message"),
                         text("AuthenticatedHeartbeat")}));
}

}  // namespace
}  // namespace Mirn::halvo_test
