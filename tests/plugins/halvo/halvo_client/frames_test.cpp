// The reader's limits on a real TLS stream from the fake Halvo service: the largest frame read
// and handled (bytes after its item ignored), one byte more refused, an empty or undecodable
// frame skipped with the next one handled, a stream that ends inside a length field; and the
// writer's frames exactly as libcbor and the length field say.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "plugins/halvo/halvo_shared/frame.h"
#include "session_support.h"

namespace Mirn::halvo_client {
namespace {

using namespace halvo_test;
using namespace halvo_shared;
using namespace std::chrono_literals;

std::string relay_request_hex() {
    std::vector<uint8_t> body;
    encode_server_message(ServerMessage(Unit<"DisconnectRelayRequest">{}), body);
    return hex_of(body);
}

std::string length_hex(uint64_t length) {
    const std::array<uint8_t, 8> field = frame_length_field(length);
    return hex_of(std::vector<uint8_t>(field.begin(), field.end()));
}

TEST(HalvoClientFrames, TheLargestFrameIsReadAndOneByteMoreIsNot) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    // Exactly 52,428,800 bytes: the item, then zeros that are no part of it.
    peer.command("big 52428800 " + relay_request_hex());
    std::optional<ClientEvent> event = s.next(60s);
    ASSERT_TRUE(event) << log_text();
    EXPECT_TRUE(event->is<ClientEvent::DisconnectRelay>());
    EXPECT_EQ(log_count("Failed to read message"), 0u);

    peer.command("raw " + length_hex(52'428'801) + "00000000");
    ASSERT_TRUE(wait_for_log("Message size 52428801 exceeds max 52428800")) << log_text();
    EXPECT_EQ(log_lines_equal("Message size 52428801 exceeds max 52428800"), 1u);
    // The reading side has ended: later frames are not handled.
    send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));
    EXPECT_FALSE(s.next(1s));
}

TEST(HalvoClientFrames, EmptyAndUndecodableFramesAreSkipped) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    peer.command("raw " + length_hex(0));
    peer.command("send ff00ff");                  // no CBOR item
    peer.command("send 6c556e6b6e6f776e4d657373");  // "UnknownMess": no such message
    send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));
    std::optional<ClientEvent> event = s.next();
    ASSERT_TRUE(event) << log_text();
    EXPECT_TRUE(event->is<ClientEvent::DisconnectRelay>());
    // The first is logged at once, the two right behind it are counted ...
    EXPECT_EQ(log_count("Failed to read message, version missmatch? Error: "), 1u) << log_text();
    EXPECT_EQ(log_count("Failed to read message, version missmatch? Error: EndOfInput(unexpected end of input)"), 1u) << log_text();
    // ... and summed up with the first frame a second later.
    std::this_thread::sleep_for(1100ms);
    send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));
    ASSERT_TRUE(s.next()) << log_text();
    EXPECT_EQ(log_count("Failed to read message, version missmatch? 2 more frames did not decode, the last with Error: EndOfInput("),
              1u)
        << log_text();
    for (const Mirn::Test::FakeLogRecord& r : test_host().logs()) {
        if (r.message.find("version missmatch") != std::string::npos) { EXPECT_EQ(r.level, 3); }  // warning
    }
    EXPECT_TRUE(s.client.isAuthenticated());
}

// 10 MB of empty frames (1,310,720 of them) as fast as the service can send them: every one is
// counted, in at most one line a second, and the connection stands.
TEST(HalvoClientFrames, AFloodOfBadFramesIsSummedUpOnceASecond) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    constexpr size_t kFrames = (10u << 20) / 8;
    const auto start = std::chrono::steady_clock::now();
    peer.command("repeat " + std::to_string(kFrames));
    send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));
    ASSERT_TRUE(s.next(120s)) << log_text();
    std::this_thread::sleep_for(1100ms);  // paces the next frame: more than a second after the last line, the count is due
    send_message(peer, ServerMessage(Unit<"DisconnectRelayRequest">{}));
    ASSERT_TRUE(s.next()) << log_text();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t lines = 0, frames = 0;
    for (const std::string& line : log_lines()) {
        const size_t at = line.find("Failed to read message, version missmatch? ");
        if (at == std::string::npos) continue;
        ++lines;
        size_t more = 0;
        if (std::sscanf(line.c_str() + at, "Failed to read message, version missmatch? %zu more frames", &more) == 1) frames += more;
        else ++frames;
    }
    EXPECT_EQ(frames, kFrames) << log_text();
    EXPECT_LE(static_cast<double>(lines), seconds + 1.0) << lines << " lines in " << seconds << " s";
    EXPECT_TRUE(s.client.isAuthenticated());
}

TEST(HalvoClientFrames, AStreamThatEndsInsideTheLengthIsAnEarlyEof) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    // Nothing may come between the three bytes and the close: an answer to one of the client's
    // heartbeats written after them completes the length (at a load of 90 the client read 01 02
    // 03 and the first five bytes of a heartbeat's frame: "Message size 167969281 exceeds max").
    peer.command("heartbeat off");
    peer.command("authed-heartbeat off");
    peer.command("raw 010203");  // 3 of the 8 length bytes
    peer.command("close");
    ASSERT_TRUE(wait_for_log("I/O error: early eof")) << log_text();
    peer.command("heartbeat on");
    peer.command("authed-heartbeat on");
    EXPECT_EQ(log_lines_equal("I/O error: early eof"), 1u);
    std::vector<Mirn::Test::FakeLogRecord> logs = test_host().logs();
    for (const auto& r : logs) {
        if (r.message == "I/O error: early eof") { EXPECT_EQ(r.level, 4); }
    }

    // The writer finds out with its next request: that one is lost, the next connection stands.
    s.tick(2001ms);
    s.tick(2001ms);
    ASSERT_TRUE(wait_for_log("Failed to send client message: ", 20s)) << log_text();
    ASSERT_TRUE(peer.waitFor([&] { return peer.count("handshake ") == 2; })) << log_text();
    s.system.advance(2001ms);
    ASSERT_TRUE(s.authenticate()) << log_text();
    EXPECT_EQ(s.client.authStateText(), "Connected to " + peer.address());
}

TEST(HalvoClientFrames, TheWritersFramesAreTheirLengthAndOneItem) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    TestSession s;
    ASSERT_TRUE(s.start(peer.address())) << log_text();
    ASSERT_FALSE(s.client.sendProjectRequest(ProjectRequest(RetrieveProject{})));
    ASSERT_TRUE(peer.waitFor([&] { return count_containing(client_trees(peer), "RetrieveProject") == 1; }));
    for (const PeerFrame& f : peer.frames()) {
        EXPECT_EQ(f.body.size(), f.length);
        libcbor_tree(f.body);  // one item, all of it
    }
    // A heartbeat is 28 bytes: {"Unauthenticated": "Heartbeat"} with shortest heads.
    const std::vector<PeerFrame> frames = peer.frames();
    const auto heartbeat = std::find_if(frames.begin(), frames.end(),
                                        [](const PeerFrame& f) { return libcbor_tree(f.body) == "{\"Unauthenticated\": \"Heartbeat\"}"; });
    ASSERT_NE(heartbeat, frames.end());
    EXPECT_EQ(heartbeat->length, 1u + 1 + 15 + 1 + 9);
}

}  // namespace
}  // namespace Mirn::halvo_client
