// The streamer configurator in a real engine with a fake configurator client: the client hands
// coded H.264 frames (libx264) to the entity's callback from a thread of its own, as the real
// client's receive thread does; the entity decodes them with libavcodec on llvmpipe. Pointer and
// clipboard traffic is read from what the fake client was asked to send. The link path uses a real
// remote streamer entity (its stream 1 black-frame timeout).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "configurator/configurator_client.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "entity/entity_factory.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "entity/streamer_configurator/streamer_configurator.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

// What the entity asked the client to do, and a thread that delivers frames.
class FakeClient final : public ConfiguratorClient {
public:
    // The host strings and the scale are dropped; the size is kept so that a test can compare it
    // with the window size given to windowFrame.
    void connect(const std::string&, const std::string&, int32_t w, int32_t h, float) override {
        ++connects;
        lastSize = Vec2i{w, h};
    }
    // Stays false however often connect has run, so no test here can rely on the entity seeing an
    // established direct connection.
    bool isConnected() const override { return false; }
    void disconnect() override { ++disconnects; }
    void discoveredServers(std::vector<ConfiguratorServerInfo>* out) override { out->clear(); }
    void pollLinkClipboard(const Uuid&, ComChannelManager&) override {}
    // Hands the waiting text out once: clearing it makes the next call return false, which leaves
    // the buffer untouched. snprintf cuts the text to size - 1 characters and terminates it.
    bool takeClipboard(char* buffer, int32_t size) override {
        if (pendingClipboard.empty()) return false;
        std::snprintf(buffer, static_cast<size_t>(size), "%s", pendingClipboard.c_str());
        pendingClipboard.clear();
        return true;
    }
    void sendClipboardText(const std::string& text, Transport::NetworkManager*) override { sentClipboard.push_back(text); }
    void sendMouseState(const RemoteMouseState& state, Transport::NetworkManager*) override { sentMouse.push_back(state); }
    void sendGuiEvents(const WindowEvent*, int32_t, Transport::NetworkManager*) override {}
    // The callback and its user pointer change under one lock, so the delivering thread can't pair
    // a new callback with an old pointer.
    void setFrameCallback(ConfiguratorFrameCallback cb, void* u) override {
        std::lock_guard lock(mutex);
        callback = cb;
        user = u;
    }
    // Since deliver's thread holds the same mutex for its whole batch, this waits until a running
    // batch is through, and no callback arrives after it returns.
    void clearFrameCallback(void*) override {
        std::lock_guard lock(mutex);
        callback = nullptr;
    }
    void startOverLink(int32_t, int32_t, float, Transport::NetworkManager* link) override {
        ++linkStarts;
        lastLink = link;
    }
    void stopOverLink(Transport::NetworkManager*) override { ++linkStops; }

    // Hands the frames over on a thread of the client's, in order, and waits for it.
    void deliver(const std::vector<std::vector<uint8_t>>& frames, int32_t codec) {
        // The join before returning keeps the captured references valid and means that the
        // callback has run for each frame when deliver returns, so tests can check the queue at
        // once. The callback must not set or clear the callback itself: the mutex is held here and
        // isn't recursive.
        std::thread receive([&] {
            std::lock_guard lock(mutex);
            // The bytes belong to the caller's vector, which can be a temporary that is gone
            // before the next update, so the receiver has to copy what it wants to decode later. A
            // callback must be registered by now, as it is called without a null check.
            for (const auto& f : frames) callback(f.data(), static_cast<int32_t>(f.size()), codec, user);
        });
        receive.join();
    }

    // Guards callback and user only. The counters and lists below are written without it, so they
    // belong to the test's own thread.
    std::mutex mutex;
    ConfiguratorFrameCallback callback = nullptr;
    void* user = nullptr;
    int connects = 0, disconnects = 0, linkStarts = 0, linkStops = 0;
    Vec2i lastSize;
    Transport::NetworkManager* lastLink = nullptr;
    // Set by a test to play text arriving from the streamer; empty means that nothing is waiting.
    std::string pendingClipboard;
    std::vector<std::string> sentClipboard;
    std::vector<RemoteMouseState> sentMouse;
};

// Runs a real engine with one configurator entity whose client is the fake one. Tests drive the
// entity through update and windowFrame and read the effects from client_ and from the entity's
// own accessors.
class StreamerConfiguratorTest : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        // A fatal failure in SetUp skips the test body but not TearDown, which therefore has to
        // cope with a fixture that is only partly built.
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("streamer_configurator");
        if (dir_.back() != '/') dir_ += '/';
        TestUtil::make_remote_streamer_engine(engine_, dir_);
        // Has to be installed before the configurator entity is added, because the entity gets its
        // client through it. Ownership goes to the caller; client_ is only a view of the client
        // made last.
        set_configurator_client_factory([this] {
            auto client = std::make_unique<FakeClient>();
            client_ = client.get();
            return client;
        });
        Config::EntitySettings record;
        record.type = Config::EntityType::streamer_configurator;
        configurator_ = dynamic_cast<StreamerConfigurator*>(addEntity(std::move(record)));
        ASSERT_NE(configurator_, nullptr);
        // Shows that the factory ran while the entity was being added, so tests can use client_
        // without a first update.
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        // The factory captures this fixture, so it is removed before the fixture goes away.
        set_configurator_client_factory({});
        // Replacing the engine destroys the old one with its entities while the GL context still
        // exists; resetting gl_ first would leave their GL objects without a context to be
        // released in. configurator_ and client_ must not be used after this.
        engine_ = Engine();
        gl_.reset();
    }
    Entity* addEntity(Config::EntitySettings record) { return TestUtil::add_to_active_scene(engine_, std::move(record)); }
    // One engine frame (the entity register takes new entities in).
    void frame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
        engine_.endComChannelFrame();
    }
    // One update; with `open`, the window is shown in this frame first.
    void update(bool open) {
        // Null clipboard functions keep these frames out of the clipboard exchange. Without this
        // call the entity finds no window shown since its last update and closes the session.
        if (open) configurator_->windowFrame(Vec2i{1024, 768}, nullptr, nullptr);
        UpdateContext context;
        Mat4 world = mat4_identity();
        // Called directly instead of through engine_.update, so exactly one update of this entity
        // alone runs per call.
        configurator_->doUpdate(&context, &world);
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_;
    Engine engine_;
    StreamerConfigurator* configurator_ = nullptr;
    FakeClient* client_ = nullptr;
};

TEST_F(StreamerConfiguratorTest, ATwelfthWaitingFrameDropsTheOldest) {
    // Twelve tagged frames: the oldest goes, eleven wait in order.
    std::vector<std::vector<uint8_t>> tagged;
    // The first byte is the tag that queuedFrameTags gives back; the other bytes are the same in
    // each frame. These aren't decodable pictures, which is fine as the window stays closed.
    for (uint8_t i = 1; i <= 12; ++i) tagged.push_back({i, 0, 0, 1});
    client_->deliver(tagged, 0);
    std::vector<uint8_t> expected;
    for (uint8_t i = 2; i <= 12; ++i) expected.push_back(i);
    EXPECT_EQ(configurator_->queuedFrameTags(), expected);
    update(false);  // closed: no decoder is made and nothing is decoded
    EXPECT_FALSE(configurator_->hasDecoder());
    // An update with the window closed leaves the queue as it was: still 12 - 1 = 11 frames.
    EXPECT_EQ(configurator_->queuedFrames(), 11);
}

TEST_F(StreamerConfiguratorTest, ElevenCodedFramesArrivingBeforeAnUpdateAreAllDecoded) {
    TestUtil::StreamSpec spec;
    spec.width = 64;
    spec.height = 48;
    // One frame to set up the decoder plus eleven, the most that can wait. A thirteenth would push
    // out a coded frame, and later H.264 frames can depend on it.
    spec.frames = 12;
    const TestUtil::CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    // Keeps the window open while polling, since a closed update would drop the decoder. It gives
    // up silently at the time limit, so the caller has to check the count afterwards.
    auto decodeUntil = [&](int32_t pictures) {
        const Timer t;
        while (configurator_->decodedPictures() < pictures && t.elapsed() < 10.0) {
            update(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // The first frame makes the decoder and its picture transfer (the decoder keeps pictures
    // only once the transfer has the stream's size).
    client_->deliver({stream.packets[0]}, 0);
    decodeUntil(1);
    ASSERT_GE(configurator_->decodedPictures(), 1);
    // Read back instead of assumed to be 1, so the check below counts only the pictures gained
    // from the second batch.
    const int32_t before = configurator_->decodedPictures();
    // Eleven more arrive before the next update: every one is decoded.
    client_->deliver(std::vector<std::vector<uint8_t>>(stream.packets.begin() + 1, stream.packets.end()), 0);
    // Exact because no update has run since the delivery, so nothing has been taken from the queue
    // yet.
    EXPECT_EQ(configurator_->queuedFrames(), 11);
    decodeUntil(before + 11);
    EXPECT_EQ(configurator_->decodedPictures(), before + 11);
    EXPECT_EQ(configurator_->queuedFrames(), 0);
    EXPECT_EQ(configurator_->displayTexture().width(), 64);
    EXPECT_GT(client_->connects, 0) << "the direct connection is stated every open frame";
    EXPECT_EQ(client_->lastSize.x, 1024);
    // Closing drops the decoder and disconnects.
    update(false);
    EXPECT_FALSE(configurator_->hasDecoder());
    EXPECT_GT(client_->disconnects, 0);
}

TEST(StreamerConfiguratorSize, WindowSizeGivesTheStreamSize) {
    struct Case {
        Vec2 window;
        float scale;
        Vec2i before;
    };
    // The margins of 24 and 40 grow with the scale. In the last row they are 48 and 80: 1920 - 48
    // = 1872, already 117 x 16, and 1080 - 80 = 1000, cut to 62 x 16 = 992.
    const Case cases[] = {
        {{1920, 1080}, 1.0f, {1888, 1040}},  // 1896 x 1040, cut to multiples of 16
        {{600, 500}, 1.0f, {720, 704}},      // at least 750 - 24 and 750 - 40
        {{1920, 1080}, 2.0f, {1872, 992}},   // 1872 x 1000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "x" << c.window.y << " scale " << c.scale);
        const Vec2i before = StreamerConfigurator::requestedStreamSize(c.window, c.scale, false);
        EXPECT_EQ(before.x, c.before.x);
        EXPECT_EQ(before.y, c.before.y);
        // With the last argument true only limits are checked. The width must be a multiple of 32
        // and no larger than before, so for the second row 720 itself would fail and 704 is the
        // largest width allowed.
        const Vec2i after = StreamerConfigurator::requestedStreamSize(c.window, c.scale, true);
        EXPECT_EQ(after.x % 32, 0);
        EXPECT_GE(after.y, 160);
        EXPECT_LE(after.x, before.x);
    }
}

TEST(StreamerConfiguratorPointer, APressThatStartsOutsideTheImageIsNotForwardedItsReleaseIs) {
    using Input = StreamerConfigurator::PointerInput;
    auto input = [](bool hovered, bool down, bool clicked) {
        Input in;
        // The same place for each step, with fractions that must be cut off, not rounded: 10.7
        // gives 10.
        in.relative = Vec2{10.7f, 20.2f};
        in.hovered = hovered;
        in.down[0] = down;
        in.clicked[0] = clicked;
        return in;
    };
    struct Step {
        const char* what;
        Input in;
        uint8_t left;
    };
    // The order matters, as each step starts from the state the previous one left. The button is
    // down without a new click in both the second and the fifth step, yet the results are 0 and 1,
    // because only the fifth follows a press that was accepted.
    const Step steps[] = {
        {"pressed outside", input(false, true, true), 0},
        {"dragged onto the image", input(true, true, false), 0},
        {"released over the image", input(true, false, false), 0},
        {"pressed over the image", input(true, true, true), 1},
        {"held while leaving the image", input(false, true, false), 1},
        {"released outside: the release goes out", input(false, false, false), 0},
    };
    RemoteMouseState state;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        state = StreamerConfigurator::nextPointerState(state, s.in);
        EXPECT_EQ(state.left, s.left);
        EXPECT_EQ(state.right, 0);
        EXPECT_EQ(state.x, 10);
        EXPECT_EQ(state.y, 20);
    }
    // ImGui's "no mouse position" does not stop the program.
    Input nowhere = input(false, false, false);
    // Close to the limits of float and far outside a 32-bit integer, where a plain conversion is
    // undefined in C++. Only the sign and a rough size are checked, not an exact bound.
    nowhere.relative = Vec2{-3.4e38f, 3.4e38f};
    state = StreamerConfigurator::nextPointerState(state, nowhere);
    EXPECT_LT(state.x, -100000);
    EXPECT_GT(state.y, 100000);
}

TEST_F(StreamerConfiguratorTest, ClipboardFromTheStreamerIsNotSentBack) {
    // Plays the operator's system clipboard, which the entity reads and writes through the two
    // functions below.
    std::string local = "before";
    auto get = [&] { return local; };
    auto set = [&](const std::string& text) { local = text; };
    configurator_->windowFrame(Vec2i{1024, 768}, get, set);
    ASSERT_EQ(client_->sentClipboard.size(), 1u) << "the operator's clipboard goes to the streamer";
    EXPECT_EQ(client_->sentClipboard[0], "before");
    client_->pendingClipboard = "from the streamer";
    configurator_->windowFrame(Vec2i{1024, 768}, get, set);
    EXPECT_EQ(local, "from the streamer");
    EXPECT_EQ(client_->sentClipboard.size(), 1u);
    // The echo would show up here: the local clipboard now differs from the "before" sent last,
    // but the new text came from the streamer and must not count as the operator's change.
    configurator_->windowFrame(Vec2i{1024, 768}, get, set);
    EXPECT_EQ(client_->sentClipboard.size(), 1u);
    // A change made locally after that goes out again, so receiving text doesn't stop later
    // sending.
    local = "typed here";
    configurator_->windowFrame(Vec2i{1024, 768}, get, set);
    ASSERT_EQ(client_->sentClipboard.size(), 2u);
    EXPECT_EQ(client_->sentClipboard[1], "typed here");
}

TEST_F(StreamerConfiguratorTest, ClosingRestoresTheRemoteStreamersBlackFrameTimeout) {
    auto* streamer = dynamic_cast<RemoteStreamer*>(
        addEntity(TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    // A reference into the streamer's live settings, so the checks below see what the configurator
    // writes there. It is valid only while the streamer exists.
    float& timeout = streamer->getSettings()->typeData.remote_streamer().stream.typeData.video.image_transfer.black_frame_timeout_ms;
    // Set before the window opens, because opening saves the current value and overwrites it.
    timeout = 250.0f;
    frame();
    configurator_->openWindow("Remote Streamer (Streamer)", streamer->getUuid());
    EXPECT_EQ(timeout, -1.0f) << "no black-frame drops while the GUI video is shown";
    EXPECT_EQ(configurator_->savedBlackFrameTimeout(), 250.0f);
    update(true);
    EXPECT_EQ(client_->linkStarts, 1) << "the request goes over the streamer's link";
    EXPECT_NE(client_->lastLink, nullptr);
    // The link takes the place of the direct connection, so an open frame must not also call
    // connect.
    EXPECT_EQ(client_->connects, 0);
    update(false);
    EXPECT_EQ(timeout, 250.0f);
    EXPECT_TRUE(configurator_->linkStreamer().isNil());
    // By now the saved value has been used and the link is nil, so another closed update must
    // leave the setting alone.
    update(false);
    EXPECT_EQ(timeout, 250.0f) << "restored once, not again with a stale value";
    EXPECT_TRUE(configurator_->displayTexture().valid()) << "the next opening is not hidden";
}

TEST_F(StreamerConfiguratorTest, TheEditorsRemoteStreamerButtonOpensTheWindowOverThatLink) {
    auto* streamer = dynamic_cast<RemoteStreamer*>(
        addEntity(TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    float& timeout = streamer->getSettings()->typeData.remote_streamer().stream.typeData.video.image_transfer.black_frame_timeout_ms;
    timeout = 300.0f;
    frame();
    TestUtil::ImGuiHarness gui;
    auto draw = [&] { configurator_->doDrawGuiProperties(nullptr); };
    // A first frame draws the editor before the button is activated. The ID is built from the
    // labels, so renaming the section or the streamer's entry breaks the lookup.
    gui.frame(draw);
    const ImGuiID button = TestUtil::ImGuiHarness::idInWindow(
        TestUtil::ImGuiHarness::kWindowName, {"Remote Streamers", "Remote Streamer (Streamer)"});
    gui.activate(button, draw);
    EXPECT_EQ(configurator_->linkStreamer(), streamer->getUuid());
    EXPECT_EQ(timeout, -1.0f);
    // No doUpdate has run yet, so the request was already made while the editor was drawn.
    EXPECT_GE(client_->linkStarts, 1) << "the open window states the request over the link";
    EXPECT_EQ(client_->connects, 0);
    // The window is not drawn any more: the next updates close the session.
    update(false);
    // Two updates, because the window was last shown with no update after it: the first may still
    // count it as open. In the test above one was enough, as update(true) had already run doUpdate
    // after showing the window.
    update(false);
    EXPECT_EQ(timeout, 300.0f);
    EXPECT_TRUE(configurator_->linkStreamer().isNil());
}

}  // namespace
}  // namespace Mirn
