// Link errors and their reports, peer-to-peer status texts and the status cell, key material
// zeroing, and the stale sender sweep.

#include <gtest/gtest.h>

#include <thread>

#include "transport/link_errors.h"
#include "transport/p2p_status.h"
#include "transport/stale_senders.h"
#include "utils/thread.h"

namespace Mirn::Transport {
namespace {

TEST(LinkErrors, TextsAndReports) {
    using K = LinkError::Kind;
    struct Case {
        LinkError error;
        std::string text;
        std::string report;
    };
    // The inner error here must not show up in the Tunnel case below: neither its text nor its
    // report mentions the missing file.
    WgError wg{WgError::Kind::KeyPairPath, "", InnerError{"No such file or directory (os error 2)"}};
    // A report is the text, then a colon and the cause if there is one. Where the text already
    // names the cause, the cause appears twice: Stun repeats just the inner message, while Io
    // repeats it with its "io error: " prefix. EstablishP2p carries its detail as a plain string,
    // not as a cause, so its report equals its text.
    const std::vector<Case> cases = {
        {{K::ResolveDestination, "", InnerError{"Name or service not known"}, std::nullopt},
         "Failed to resolve destination address", "Failed to resolve destination address: Name or service not known"},
        {{K::NoDestinationAddresses, "", std::nullopt, std::nullopt}, "No destination addresses resolved",
         "No destination addresses resolved"},
        {{K::Io, "", InnerError{"Address in use"}, std::nullopt}, "io error: Address in use",
         "io error: Address in use: io error: Address in use"},
        {{K::Stun, "", InnerError{"attribute not found"}, std::nullopt}, "Stun error: attribute not found",
         "Stun error: attribute not found: attribute not found"},
        {{K::InvalidBindIp, "", InnerError{"invalid IPv4 address syntax"}, std::nullopt},
         "Invalid bind IP: invalid IPv4 address syntax", "Invalid bind IP: invalid IPv4 address syntax: invalid IPv4 address syntax"},
        {{K::Tunnel, "", std::nullopt, wg}, "Invalid key pair path", "Invalid key pair path: Invalid key pair path"},
        {{K::EstablishP2p, "timed out", std::nullopt, std::nullopt}, "Failed to establish P2P connection: timed out",
         "Failed to establish P2P connection: timed out"},
        {{K::CreatingLink, "", std::nullopt, std::nullopt}, "Creating link...", "Creating link..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.report(), c.report);
    }
    // debugText gives the bare name of the kind, unlike text, which gives a sentence for people.
    EXPECT_EQ((WgError{WgError::Kind::EmptyKeyPairPath, "", std::nullopt}).debugText(), "EmptyKeyPairPath");
    EXPECT_EQ((WgError{WgError::Kind::PublicKey, "Illegal key size", std::nullopt}).text(), "Invalid public key: Illegal key size");
    EXPECT_EQ((WgError{WgError::Kind::DeserializeKeyPair, "", InnerError{"EOF"}}).source()->text, "EOF");
}

TEST(P2pStatus, TextsAndTheCellNeverGivesAnOldValue) {
    P2pStatus querying{P2pStatus::Kind::Querying, "192.0.2.1:3478", std::nullopt};
    EXPECT_EQ(querying.text(), "Querying 192.0.2.1:3478 for WAN IP/port");
    P2pStatus established{P2pStatus::Kind::Established, "",
                          std::make_pair(*SocketAddress::parse("10.0.0.1:5000"), *SocketAddress::parse("198.51.100.7:6000"))};
    EXPECT_EQ(established.text(), "Established connection:\n10.0.0.1:5000 <-> 198.51.100.7:6000");

    // A new cell reads as Inactive before anything is written, and a read straight after a write
    // on the same thread already gives the new status.
    P2pStatusCell cell;
    EXPECT_EQ(cell.tryRead().kind, P2pStatus::Kind::Inactive);
    cell.write(querying);
    EXPECT_EQ(cell.tryRead().kind, P2pStatus::Kind::Querying);
}

TEST(P2pContext, ReleasedCopyZeroesItsKey) {
    std::array<uint8_t, 64> bytes{};
    bytes.fill(0xA5);
    P2pContext link;
    link.keys = KeyMaterial(bytes);
    // Raw storage outlives the object built in it, so its bytes can still be looked at after the
    // destructor has run. Placement new also means that the destructor must be called by hand and
    // that nothing is deleted.
    alignas(P2pContext) unsigned char storage[sizeof(P2pContext)];
    auto* copy = new (storage) P2pContext(link);
    // Without this check the test could pass on a copy that never received the key.
    EXPECT_FALSE(copy->keys.privateHalfZero());
    copy->~P2pContext();
    // The released copy's storage holds zeros where its private key was; the link's own is intact.
    const auto* keys = reinterpret_cast<const KeyMaterial*>(storage + offsetof(P2pContext, keys));
    EXPECT_TRUE(keys->privateHalfZero());
    EXPECT_FALSE(link.keys.privateHalfZero());
    // The copy's destructor must also release its members: a count of 1 shows that no share of the
    // status is left behind with the copy.
    EXPECT_EQ(link.status.use_count(), 1);
}

TEST(StaleSenders, SelectsOnlyThoseSilentForMoreThan20Seconds) {
    using namespace std::chrono;
    // The time is taken once and passed in, so the ages below are exact to the nanosecond and the
    // test needs no sleep.
    const auto now = steady_clock::now();
    const SocketAddress a = *SocketAddress::parse("10.0.0.1:1"), b = *SocketAddress::parse("10.0.0.2:2"),
                        c = *SocketAddress::parse("10.0.0.3:3"), d = *SocketAddress::parse("10.0.0.4:4");
    // The limit is exclusive: a, at 20 s and 1 ns, is stale, while b, at exactly 20 s, is kept. d
    // was seen 5 s after now, so its age is negative and must not count as a long silence.
    const LastSeenTable table = {{a, now - seconds(20) - nanoseconds(1)}, {b, now - seconds(20)}, {c, now},
                                 {d, now + seconds(5)}};
    const auto stale = stale_source_addresses(table, now);
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0], a);
    EXPECT_TRUE(stale_source_addresses({}, now).empty());
}

}  // namespace
}  // namespace Mirn::Transport

namespace Mirn::Transport {
namespace {

// Linux keeps 15 bytes of a thread name; the program keeps the whole name for its own use.
TEST(ThreadNames, LongNamesAreShortenedForTheOsOnly) {
    std::string own, os;
    // A thread of its own takes the name, so the test runner's thread keeps the one it has. The
    // join comes before the checks, so both strings are complete when they are read.
    std::thread([&] {
        Mirn::set_thread_name("LLTP Stats Receiver");
        own = Mirn::get_thread_name();
        // 32 bytes are more than the system's limit, so a name cut short was cut by
        // set_thread_name or the system and not by this buffer. Of the 19 characters given, 15
        // remain.
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        os = buffer;
    }).join();
    EXPECT_EQ(own, "LLTP Stats Receiver");
    EXPECT_EQ(os, "LLTP Stats Rece");
}

}  // namespace
}  // namespace Mirn::Transport
