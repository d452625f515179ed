// The streamer's configurator state through its holder, on a clock of the test's own: the link
// datagrams' numbering rule, the player's silence on the link, the event list's bound, the
// clipboard both ways, and the session queue's 16 places. The player's messages are encoded by
// the shared encoder; the expected values are worked out from the rules, not from the code.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/window_event.h"
#include "config/log_capture.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_server.h"
#include "configurator/configurator_server_state.h"
#include "support/configurator_player.h"
#include "tests/configurator/fake_clock.h"

namespace Mirn::configurator {
namespace {

using TestUtil::TestLinkPort;

using TestUtil::FakeClock;
constexpr uint64_t kStateSecond = TestUtil::kSecondNs;

ConfiguratorServer make_server(const FakeClock& clock) {
    ConfiguratorServer::Options options;
    options.clock = clock.clock();
    options.announce = false;
    return ConfiguratorServer::New::create(std::move(options));
}

// A player datagram whose mouse x tells which one it was.
std::vector<uint8_t> mouse_datagram(uint16_t sequence) {
    return encode_message(PlayerToStreamerUdpMessage{sequence, player::Mouse{sequence, 0, false, false, false}});
}

// Drains the datagrams; the mouse x afterwards (of the last one accepted).
int32_t drain(ConfiguratorServer& server, std::vector<std::vector<uint8_t>> datagrams) {
    TestLinkPort port;
    for (std::vector<uint8_t>& d : datagrams) port.waiting.push_back(std::move(d));
    server.receiveUdpMessages(port);
    RemoteMouseState mouse;
    server.getMouse(&mouse);
    return mouse.x;
}
// The same for mouse datagrams numbered `sequences`.
int32_t drain(ConfiguratorServer& server, std::initializer_list<uint16_t> sequences) {
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint16_t s : sequences) datagrams.push_back(mouse_datagram(s));
    return drain(server, std::move(datagrams));
}

TEST(ConfiguratorServerUdp, FreshNumbersAreOneTo32768Ahead) {
    struct Case {
        const char* name;
        std::vector<uint16_t> before;  // accepted first, each fresh by the rule
        uint16_t probe;
        bool accepted;
    };
    const Case cases[] = {
        {"0 right after creation (the count starts at 0)", {}, 0, false},
        {"1 right after creation", {}, 1, true},
        {"the last number again", {100}, 100, false},
        {"one behind", {100}, 99, false},
        {"one ahead", {100}, 101, true},
        {"32768 ahead", {100}, 32868, true},
        {"32769 ahead", {100}, 32869, false},
        {"0 after 65535", {32768, 65535}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ConfiguratorServer server = make_server(clock);
        for (uint16_t s : c.before) ASSERT_EQ(drain(server, {s}), s);
        const int32_t before = drain(server, {});
        EXPECT_EQ(drain(server, {c.probe}), c.accepted ? c.probe : before);
        EXPECT_EQ(server.isReceivingUdp(), c.accepted || !c.before.empty());
    }
}

TEST(ConfiguratorServerUdp, ANewPlayersNumberingGetsThroughAtThe27thDatagram) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    // A new station numbers from 64511; to a new server (last number 0) that is 64511 ahead, not newer.
    for (uint16_t s = 64511; s < 64511 + 26; ++s) EXPECT_EQ(drain(server, {s}), 0) << s;
    EXPECT_FALSE(server.isReceivingUdp());
    EXPECT_EQ(drain(server, {64537}), 64537);  // the 27th
    EXPECT_EQ(drain(server, {64538, 64539}), 64539);
    // The count started again: a stale one is dropped once more.
    EXPECT_EQ(drain(server, {64538}), 64539);
    // In one drain as well: 26 dropped, the 27th taken.
    FakeClock clock2;
    ConfiguratorServer other = make_server(clock2);
    std::vector<std::vector<uint8_t>> run;
    for (uint16_t s = 64511; s <= 64540; ++s) run.push_back(mouse_datagram(s));
    EXPECT_EQ(drain(other, std::move(run)), 64540);
}

TEST(ConfiguratorServerUdp, UndecodableDatagramsAreSkippedSilently) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    // Empty, sequence 5 with variant index 9, then a good one.
    EXPECT_EQ(drain(server, {{}, {5, 0, 9, 0, 0, 0}, mouse_datagram(7)}), 7);
}

TEST(ConfiguratorServerUdp, ALinkPlayerSilentForMoreThan5sClosesItsView) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    TestLinkPort port;
    port.waiting.push_back(encode_message(PlayerToStreamerUdpMessage{1, player::ViewConfig{800, 600, 3.5f}}));
    server.receiveUdpMessages(port);
    server.updateActive();
    ASSERT_TRUE(server.isActive());
    RemotePlayerConfig config;
    server.getConfig(&config);
    EXPECT_EQ(config.width, 800);
    EXPECT_EQ(config.height, 600);
    EXPECT_EQ(config.bitrate_mbps, 3.5f);

    clock.advance(5 * kStateSecond);  // exactly 5 s: not yet
    server.receiveUdpMessages(port);
    server.updateActive();
    EXPECT_TRUE(server.isActive());
    EXPECT_TRUE(server.isReceivingUdp());
    clock.advance(1);
    server.receiveUdpMessages(port);
    EXPECT_TRUE(server.isActive()) << "the host's copy changes only at updateActive";
    server.updateActive();
    EXPECT_FALSE(server.isActive());
    EXPECT_FALSE(server.isReceivingUdp());

    // A player that only uses its session is never timed out by the link's silence.
    TestUtil::player_sends(server, player::ViewConfig{640, 480, 0.0f});
    clock.advance(3600 * kStateSecond);
    server.receiveUdpMessages(port);
    server.updateActive();
    EXPECT_TRUE(server.isActive());
}

std::vector<WindowEvent> take_all(ConfiguratorServer& server) {
    std::vector<WindowEvent> events(4096);
    int32_t count = 4096;
    server.getEvents(events.data(), &count);
    events.resize(static_cast<size_t>(count));
    return events;
}

player::GuiEvents chars(uint32_t first, uint32_t n) {
    player::GuiEvents message;
    for (uint32_t i = 0; i < n; ++i) message.events.push_back(gui::Char{first + i});
    return message;
}

TEST(ConfiguratorServerEvents, ANewBatchKeepsTheNewest128BeforeIt) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    TestUtil::player_sends(server, chars(0, 200));
    TestUtil::player_sends(server, chars(1000, 10));
    const std::vector<WindowEvent> events = take_all(server);
    ASSERT_EQ(events.size(), 138u);
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(events[i].payload.character.c, 72 + i) << i;
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(events[128 + i].payload.character.c, 1000 + i) << i;
    EXPECT_TRUE(take_all(server).empty());

    // One batch of any size goes in whole: the bound applies when the next one comes.
    TestUtil::player_sends(server, chars(0, 5000));
    EXPECT_EQ(take_all(server).size(), 4096u);  // at most 4096 a call
    EXPECT_EQ(take_all(server).size(), 904u);
}

TEST(ConfiguratorServerEvents, TakingCopiesAtMostTheCapacityOldestFirst) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    TestUtil::player_sends(server, chars(10, 5));
    std::vector<WindowEvent> buffer(4);
    struct Case {
        int32_t capacity;
        int32_t taken;
        uint32_t first;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{-3, 0, 0}, Case{2, 2, 10}, Case{4, 3, 12}}) {
        SCOPED_TRACE(c.capacity);
        int32_t count = c.capacity;
        server.getEvents(buffer.data(), &count);
        EXPECT_EQ(count, c.taken);
        if (c.taken > 0) { EXPECT_EQ(buffer[0].payload.character.c, c.first); }
    }
    // Every kind keeps its fields.
    const WindowEvent sent[] = {WindowEvent::keyEvent(65, 38, 1, 2), WindowEvent::mouseButtonEvent(1, 0, 4),
                                WindowEvent::scrollEvent(-1.5, 2.25), WindowEvent::charEvent(0x1F600)};
    TestUtil::player_events(server, sent, 4);
    const std::vector<WindowEvent> got = take_all(server);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&got[i], &sent[i], sizeof(WindowEvent)), 0) << i;
}

TEST(ConfiguratorServerClipboard, ThePlayersTextIsTakenOnceAndCutByBytes) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(server.getClipboardText(buffer, 0));  // nothing waits: the capacity is not looked at
    EXPECT_EQ(buffer[0], 'x');
    TestUtil::player_clipboard(server, "first");
    TestUtil::player_clipboard(server, "0123456789");  // replaces the text not yet taken
    EXPECT_TRUE(server.getClipboardText(buffer, 4));
    EXPECT_STREQ(buffer, "012");
    EXPECT_FALSE(server.getClipboardText(buffer, 4));
    TestUtil::player_clipboard(server, "abc");
    EXPECT_TRUE(server.getClipboardText(buffer, 1));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(server.getClipboardText(buffer, 16));
}

TEST(ConfiguratorServerClipboard, TheHostsTextGoesToAnOpenViewOnceOverTheComChannel) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    server.setClipboardText("before the view");
    EXPECT_EQ(TestUtil::clipboard_for_player(server), std::nullopt);
    TestUtil::player_sends(server, player::ViewConfig{100, 100, 0.0f});
    server.setClipboardText("older");
    server.setClipboardText("caf\xC3\xA9 \xFF");  // the invalid byte becomes U+FFFD
    EXPECT_EQ(TestUtil::clipboard_for_player(server), std::optional<std::string>("caf\xC3\xA9 \xEF\xBF\xBD"));
    EXPECT_EQ(TestUtil::clipboard_for_player(server), std::nullopt);
}

TEST(ConfiguratorServerFrames, OutOfRangeFramesAreIgnoredWithoutLookingAtTheBytes) {
    FakeClock clock;
    ConfiguratorServer server = make_server(clock);
    TestUtil::player_sends(server, player::ViewConfig{100, 100, 0.0f});
    server.sendVideoFrame(nullptr, 0, 0);
    server.sendVideoFrame(nullptr, kMaxInterfaceFrameBytes + 1, 0);
    server.sendVideoFrame(nullptr, 10, 2);
    server.sendVideoFrame(nullptr, 10, -1);
}

// A view size is refused unless each side is 1 to 16384 pixels, over a session and over the
// link alike: the view stays as it was, and a size that keeps coming is warned about once.
TEST(ConfiguratorServerView, SizesOfNoPixelsOrBeyondTheLargestTextureAreRefusedWithOneWarning) {
    struct Case {
        int32_t width, height;
        bool taken;
    };
    const Case cases[] = {{-1, -1, false},   {640, -480, false}, {0, 600, false},    {800, 0, false},
                          {16385, 100, false}, {100, 16385, false}, {INT32_MIN, 1, false}, {INT32_MAX, INT32_MAX, false},
                          {1, 1, true},      {16384, 16384, true}, {1920, 1080, true}};
    for (bool overLink : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (overLink ? " over the link" : ""));
            TestUtil::LogCapture log;
            FakeClock clock;
            ConfiguratorServer server = make_server(clock);
            uint16_t sequence = 1;
            auto send = [&](int32_t width, int32_t height) {
                const player::ViewConfig view{width, height, 1.0f};
                if (!overLink) {
                    TestUtil::player_sends(server, view);
                    return;
                }
                TestLinkPort port;
                port.waiting.push_back(encode_message(PlayerToStreamerUdpMessage{sequence++, view}));
                server.receiveUdpMessages(port);
            };
            send(320, 200);
            for (int i = 0; i < 3; ++i) send(c.width, c.height);
            server.updateActive();
            EXPECT_TRUE(server.isActive());
            RemotePlayerConfig config;
            server.getConfig(&config);
            EXPECT_EQ(config.width, c.taken ? c.width : 320);
            EXPECT_EQ(config.height, c.taken ? c.height : 200);
            EXPECT_EQ(log.count("Refused a configurator view of " + std::to_string(c.width) + " x " +
                                    std::to_string(c.height) + ": each side must be 1 to 16384 pixels",
                                "warn"),
                      c.taken ? 0 : 1)
                << log.dump();
        }
    }
}

TEST(ConfiguratorServerDeath, ProgrammingErrorsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeClock clock;
    // A null pointer names its parameter.
    const std::pair<const char*, std::function<void(ConfiguratorServer&)>> nulls[] = {
        {"assertion failed: !data\\.is_null\\(\\)", [](ConfiguratorServer& s) { s.sendVideoFrame(nullptr, 10, 0); }},
        {"assertion failed: !config\\.is_null\\(\\)", [](ConfiguratorServer& s) { s.getConfig(nullptr); }},
        {"assertion failed: !mouse\\.is_null\\(\\)", [](ConfiguratorServer& s) { s.getMouse(nullptr); }},
        {"assertion failed: !events\\.is_null\\(\\)",
         [](ConfiguratorServer& s) {
             int32_t count = 1;
             s.getEvents(nullptr, &count);
         }},
        {"assertion failed: !events_count\\.is_null\\(\\)",
         [](ConfiguratorServer& s) {
             WindowEvent event;
             s.getEvents(&event, nullptr);
         }},
        {"assertion failed: !buffer\\.is_null\\(\\)", [](ConfiguratorServer& s) { s.getClipboardText(nullptr, 10); }},
        {"assertion failed: !buffer\\.is_null\\(\\)", [](ConfiguratorServer& s) { s.setClipboardText(nullptr); }},
    };
    for (const auto& [text, call] : nulls) {
        SCOPED_TRACE(text);
        EXPECT_DEATH(
            {
                ConfiguratorServer server = make_server(clock);
                call(server);
            },
            text);
    }
    EXPECT_DEATH(
        {
            ConfiguratorServer empty;
            empty.isActive();
        },
        "Assertion failed");
    EXPECT_DEATH(
        {
            ConfiguratorServer server = make_server(clock);
            TestUtil::player_clipboard(server, "x");
            char c;
            server.getClipboardText(&c, 0);
        },
        "Assertion failed");
    ConfiguratorServer empty;
    EXPECT_FALSE(empty);
}

TEST(ConfiguratorServerHolder, MoveAssignmentStopsTheTargetsServerFirst) {
    FakeClock clock;
    ConfiguratorServer a = make_server(clock);
    ConfiguratorServer b = make_server(clock);
    TestUtil::player_clipboard(b, "kept");
    a = std::move(b);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move): the moved-from holder is empty
    char buffer[8];
    EXPECT_TRUE(a.getClipboardText(buffer, 8));
    EXPECT_STREQ(buffer, "kept");
}

// ---- The session queue (the state's part of a session)

struct Session {
    std::shared_ptr<SessionQueue> queue = std::make_shared<SessionQueue>(nullptr);
};

std::vector<uint8_t> frame_of(uint8_t tag) { return std::vector<uint8_t>(3, tag); }

// The tags of the VideoFrames waiting in the queue, oldest first.
std::vector<uint8_t> drain_tags(SessionQueue& queue) {
    std::vector<uint8_t> tags;
    while (std::optional<std::vector<uint8_t>> body = queue.take()) {
        StreamerToPlayerMessage message;
        DecodeError error;
        EXPECT_TRUE(decode_message(*body, &message, &error)) << error.text;
        tags.push_back(std::get<streamer::VideoFrame>(message).frame.at(0));
    }
    return tags;
}

TEST(ConfiguratorServerSessionQueue, The17thWaitingFrameIsDroppedAndTheFirst16KeepTheirOrder) {
    FakeClock clock;
    ServerState state(clock.clock());
    Session session;
    // A view but no session: nothing is queued anywhere.
    {
        auto f = state.fields().lock();
        ServerState::applyPlayerMessage(*f, player::ViewConfig{64, 64, 0.0f});
    }
    state.sendVideoFrame(frame_of(0).data(), 3, 0);
    state.registerSession(session.queue);
    for (uint8_t tag = 1; tag <= 17; ++tag) state.sendVideoFrame(frame_of(tag).data(), 3, 0);
    EXPECT_EQ(session.queue->size(), 16u);
    std::vector<uint8_t> expected;
    for (uint8_t tag = 1; tag <= 16; ++tag) expected.push_back(tag);
    EXPECT_EQ(drain_tags(*session.queue), expected);

    // Without an open view nothing is sent.
    {
        auto f = state.fields().lock();
        ServerState::applyPlayerMessage(*f, player::ViewClosed{});
    }
    state.sendVideoFrame(frame_of(99).data(), 3, 0);
    EXPECT_EQ(session.queue->size(), 0u);
}

TEST(ConfiguratorServerSessionQueue, AnEndingSessionReleasesOnlyItsOwnQueue) {
    FakeClock clock;
    ServerState state(clock.clock());
    Session first, second;
    state.registerSession(first.queue);
    {
        auto f = state.fields().lock();
        ServerState::applyPlayerMessage(*f, player::ViewConfig{64, 64, 0.0f});
        ServerState::applyPlayerMessage(*f, player::Mouse{5, 6, true, false, false});
    }
    state.sendVideoFrame(frame_of(1).data(), 3, 0);
    state.registerSession(second.queue);  // the first station's queue closes behind what it has
    state.sendVideoFrame(frame_of(2).data(), 3, 0);
    EXPECT_FALSE(first.queue->finished());
    EXPECT_EQ(drain_tags(*first.queue), std::vector<uint8_t>{1});
    EXPECT_TRUE(first.queue->finished());

    // The earlier session ends after the later one registered: the later one keeps its view.
    state.endSession(first.queue, "127.0.0.1:1");
    state.sendVideoFrame(frame_of(3).data(), 3, 0);
    EXPECT_EQ(drain_tags(*second.queue), (std::vector<uint8_t>{2, 3}));
    state.updateActive();
    EXPECT_TRUE(state.isActive());

    // The current one's end clears the slot and the view; the mouse stays.
    state.endSession(second.queue, "127.0.0.1:2");
    state.sendVideoFrame(frame_of(4).data(), 3, 0);
    EXPECT_TRUE(second.queue->finished());
    state.updateActive();
    EXPECT_FALSE(state.isActive());
    EXPECT_EQ(state.mouse().x, 5);
    EXPECT_EQ(state.mouse().left, 1);
}

TEST(ConfiguratorServerSessionQueue, AQueueWhoseWriterEndedTakesNothing) {
    SessionQueue queue(nullptr);
    EXPECT_TRUE(queue.offer({1}));
    queue.releaseReceiver();
    EXPECT_FALSE(queue.offer({2}));
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace Mirn::configurator
