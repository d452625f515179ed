// The audio streaming panel in real ImGui frames: what it shows without an audio system, the
// device choice ("None" in front of the listed devices), the start and stop buttons of both
// directions driving the link, the title that follows them, the 480-frames warning and the
// bitrate that reaches the setting.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "gui/imgui_harness.h"
#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/audio/realtime_audio_paths.h"
#include "support/test_support.h"
#include "tests/config/log_capture.h"
#include "tests/modules/audio/fake_audio_network.h"
#include "tests/modules/audio/listed_devices.h"
#include "tests/modules/video_capture/drawn_text.h"
#include "tests/transport/link_records.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Stands in for a capture device and keeps its pace: each read waits one period and then delivers
// a constant level of 0.25. A stop does not interrupt a running read; the next one returns 2
// instead of 0. The flag is never cleared, so a stopped source cannot be used again.
class SilentSource final : public AudioPeriodSource {
public:
    explicit SilentSource(int32_t period) : period_(period) {}
    int32_t read(std::vector<float>& out) override {
        if (stopped_.load()) return 2;
        // Frames at 48 000 per second turned into microseconds: 480 gives 10 000, and 256 gives
        // 5333 after the integer division. The product still fits 32 bits for 1024 frames, the
        // longest period in the panel's list.
        std::this_thread::sleep_for(std::chrono::microseconds(period_ * 1000000 / 48000));
        // The caller decides how many samples it wants by the size of the vector; nothing is
        // resized here.
        std::fill(out.begin(), out.end(), 0.25f);
        return 0;
    }
    uint64_t latencyNs() const override { return 0; }
    void stop() override { stopped_.store(true); }

private:
    int32_t period_;
    std::atomic<bool> stopped_{false};
};

// Playback that takes each write at once and reports 0, so receiving needs no output device. Its
// volume stays 1 whatever is set.
class DiscardingSink final : public AudioFrameSink {
public:
    int32_t write(const float*, int32_t, int32_t) override { return 0; }
    void setVolume(float) override {}
    float volume() const override { return 1.0f; }
};

// The factories ignore the system and the chosen device and pass on just the period. Each call
// builds a new object, which a restart needs because a stopped SilentSource stays stopped.
AudioDeviceFactories stand_in_devices() {
    AudioDeviceFactories f;
    f.capture = [](AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&, bool, int32_t period) {
        return std::unique_ptr<AudioPeriodSource>(std::make_unique<SilentSource>(period));
    };
    f.output = [](AudioSystemThreadedApi*) { return std::unique_ptr<AudioFrameSink>(std::make_unique<DiscardingSink>()); };
    return f;
}

// ImGui derives an ID from the whole label, including what follows "##", and from the scopes
// around it. The strings must therefore match the panel's labels exactly, and "Start
// Sending##AudioStreamer" and "Stop Sending##AudioStreamer" are two different widgets.
ImGuiID id(std::initializer_list<const char*> scopes) {
    return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
}

TEST(AudioPanel, WithoutAnAudioSystemItSaysSo) {
    TestUtil::ensure_render_thread();
    AudioSystem system = AudioSystem::New::create();  // never connected
    Config::RealtimeAudioSettings settings;
    RealtimeAudioLink link = RealtimeAudioLink::New::createWith(system.threadedApi(), nullptr, nullptr, true, settings,
                                                                false, stand_in_devices());
    ImGuiHarness gui;
    gui.frame([&] { link.drawGui(settings); });
    EXPECT_TRUE(TestUtil::drawn("Failed to initialize audio system")) << TestUtil::all_drawn();
    // The message replaces the panel's controls; the send part must not be drawn beside it.
    EXPECT_FALSE(TestUtil::drawn("Send"));
}

TEST(AudioPanel, ChoosesADeviceStartsAndStopsBothDirections) {
    TestUtil::ensure_render_thread();
    // The backend has to be chosen before the system is created, and it is switched back at the
    // end only after link and system are gone.
    audio_use_dummy_backend(true);
    AudioSystem system = AudioSystem::New::create();
    ASSERT_TRUE(system.initializeOnRenderThread());
    const std::vector<Config::RealtimeAudioDevice> devices = system.threadedApi()->captureDevices();
    ASSERT_FALSE(devices.empty());

    Config::RealtimeAudioSettings settings;
    // With automatic sending off, the first frame offers the start button and the test itself
    // decides when sending begins.
    settings.auto_start_sender = false;
    // Processing together with a 960-frame period is the combination that brings up the 480-frames
    // warning checked below.
    settings.enable_audio_processing = true;
    settings.encoder_settings.period = Config::RealtimeAudioSamplePeriod::p_e_r_i_o_d_960;
    RealtimeAudioLink link = RealtimeAudioLink::New::createWith(system.threadedApi(), nullptr, nullptr, true, settings,
                                                                false, stand_in_devices());
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1000));
    // The panel works on this settings object by reference, so each choice made in a frame can be
    // read back from it directly.
    const auto body = [&] { link.drawGui(settings); };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Please select a device from the list")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Audio Processing requires 480 frames sample period"));
    EXPECT_TRUE(TestUtil::drawn("None"));

    // The first listed device, after "None".
    gui.chooseComboItem(id({"Send", "Device##AudioStreamer", "##combo"}), 1, devices[0].short_desc.c_str(), body);
    EXPECT_EQ(settings.device.id, devices[0].id);
    // The checks look at the text of the last drawn frame, so a new one is drawn after the choice
    // before asking whether the hint has gone.
    gui.frame(body);
    EXPECT_FALSE(TestUtil::drawn("Please select a device from the list"));

    gui.activate(id({"Send", "Start Sending##AudioStreamer"}), body);
    // The click only asks for the start; the link reports sending a little later, hence the wait
    // rather than a direct check.
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return link.isSending(); }));
    gui.activate(id({"Receive", "Start Receiving##AudioStreamer"}), body);
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return link.isReceiving(); }));
    // ImGui takes a window's identity from the part from "###" on. It stays the same in every
    // title here, so the window keeps its place while the visible text changes.
    EXPECT_EQ(link.title(false), "Audio (Sending) (Receiving)###_audio_streaming");
    EXPECT_EQ(link.title(true), "Audio Streaming (Sending) (Receiving)###_audio_streaming");
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Stop Sending")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Stop Receiving"));

    // The sender's statistics: the capture's latency and the coding graphs.
    gui.activate(id({"Send", "Show Stats##CaptureGui", "##checkbox"}), body);
    gui.frames(3, body);
    // The value comes from SilentSource, whose latency is 0 ns.
    EXPECT_TRUE(TestUtil::drawn("Device Latency: 0.00 ms")) << TestUtil::all_drawn();

    // 64 000 bit/s shows as 64; typing 65 stores 65 000.
    EXPECT_EQ(settings.encoder_settings.bitrate, 64000);
    gui.frame(body);
    const auto field = TestUtil::drawn_at("64 kbps");
    ASSERT_TRUE(field.has_value()) << TestUtil::all_drawn();
    // The text's position is its top left corner; 4 pixels right and down puts the pointer inside
    // the field.
    gui.typeIntoField(ImVec2(field->x + 4, field->y + 4), "65", body);
    EXPECT_EQ(settings.encoder_settings.bitrate, 65000);

    gui.activate(id({"Send", "Stop Sending##AudioStreamer"}), body);
    gui.activate(id({"Receive", "Stop Receiving##AudioStreamer"}), body);
    // No wait here, unlike after the starts: once the click has been handled, the link must
    // already report that it has stopped.
    EXPECT_FALSE(link.isSending());
    EXPECT_FALSE(link.isReceiving());
    EXPECT_EQ(link.title(false), "Audio###_audio_streaming");
    // The link was built on a pointer to the system's threaded API, so it is replaced first and
    // the system after it.
    link = RealtimeAudioLink();
    system = AudioSystem();
    audio_use_dummy_backend(false);
}

// Without any capture device the send part says so and offers no device choice; a start that
// finds no device keeps trying ("Trying to start") until "Stop", after which the update starts
// nothing.
// The panel of a link on an audio system that lists `capture`, neither direction started.
struct ListedPanel {
    // The member initialisers have run by now, so body and network exist already. The device list
    // and settings must be filled in before the link is created from them. One frame is drawn at
    // the end, so a test can look at the panel's text straight away.
    explicit ListedPanel(std::vector<Config::RealtimeAudioDevice> capture, bool useDefault) {
        TestUtil::ensure_render_thread();
        system.capture = std::move(capture);
        settings.auto_start_sender = false;
        settings.auto_start_receiver = false;
        settings.use_default_capture_device = useDefault;
        link = RealtimeAudioLink::New::createWith(&system, network, nullptr, true, settings, false, stand_in_devices());
        gui.setWindowSize(ImVec2(800, 1000));
        gui.frame(body);
    }
    // The link gets the address of this object. It is declared before the link and so destroyed
    // after it.
    TestUtil::ListedDevices system;
    // Shared with the link, so a test can count and read the datagrams the link has sent.
    std::shared_ptr<TestUtil::FakeAudioNetwork> network = std::make_shared<TestUtil::FakeAudioNetwork>();
    Config::RealtimeAudioSettings settings;
    RealtimeAudioLink link;
    ImGuiHarness gui;
    // Captures this, so the panel has to stay where it was built.
    const std::function<void()> body = [this] { link.drawGui(settings); };
};

TEST(AudioPanel, NoDevicesAndAStartThatKeepsTryingUntilStop) {
    TestUtil::LogCapture log;
    ListedPanel panel({}, true);
    RealtimeAudioLink& link = panel.link;
    ImGuiHarness& gui = panel.gui;
    const auto& body = panel.body;
    Config::RealtimeAudioSettings& settings = panel.settings;
    EXPECT_TRUE(TestUtil::drawn("No devices found")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Use Default"));

    gui.activate(id({"Send", "Start Sending##AudioStreamer"}), body);
    // The wish to send and actual sending are separate states: with no device the wish stays set
    // while isSending() is false, and that pair is what the panel shows as "Trying to start".
    EXPECT_TRUE(link.sendWanted());
    EXPECT_FALSE(link.isSending());
    EXPECT_EQ(log.count("Failed to find audio capture device", "error"), 1) << log.dump();
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn_at("Trying to start").has_value()) << TestUtil::all_drawn();
    // This button is labelled plain "Stop", without a suffix, and is a different widget from the
    // "Stop Sending" of a running stream.
    gui.activate(id({"Send", "Stop"}), body);
    EXPECT_FALSE(link.sendWanted());
    gui.frame(body);
    EXPECT_FALSE(TestUtil::drawn_at("Trying to start").has_value()) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Start Sending"));
    // Long past the 2 s of a retry: nothing is tried again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    // The update is where a retry would happen. Had the wish survived the stop, this call would
    // log the error a second time.
    link.update(settings);
    EXPECT_EQ(log.count("Failed to find audio capture device", "error"), 1) << log.dump();
}

// The periods this codec cannot take are greyed out in the period combo and cannot be chosen;
// the others can. The bitrate drag moves by 0.1 per pixel: 64 dragged to 65 while sending stores
// 65 000, and the sender's next periods are coded at it.
TEST(AudioPanel, UnavailablePeriodsCannotBeChosenAndTheBitrateDrags) {
    Config::RealtimeAudioDevice microphone = no_audio_device();
    microphone.description = microphone.short_desc = "Microphone";
    microphone.id = "mic";
    // Using the default device lets sending start without a choice in the device combo.
    ListedPanel panel({microphone}, true);
    ImGuiHarness& gui = panel.gui;
    const auto& body = panel.body;
    Config::RealtimeAudioSettings& settings = panel.settings;
    const ImGuiID combo = id({"Send", "Period##AudioStreamer", "##combo"});
    const char* const names[] = {"2.5 ms, 120 frames",   "5.0 ms, 240 frames",    "~5.33 ms, 256 frames",
                                 "10.0 ms, 480 frames",  "~10.67 ms, 512 frames", "20.0 ms, 960 frames",
                                 "21.33 ms, 1024 frames"};
    struct Case {
        int index;
        bool available;
    };
    // The order matters. Each unavailable entry follows an available one, so a wrong choice would
    // show: after 5, picking 2 must leave 5, and after 1, picking 4 or 6 must leave 1. The last
    // entry, 3, leaves 480 frames set, and the packet sizes further down depend on that.
    for (const Case c : {Case{5, true}, Case{2, false}, Case{1, true}, Case{4, false}, Case{6, false}, Case{3, true}}) {
        SCOPED_TRACE(names[c.index]);
        const Config::RealtimeAudioSamplePeriod before = settings.encoder_settings.period;
        gui.chooseComboItem(combo, c.index, names[c.index], body);
        // A click on a greyed-out entry leaves the popup open; Escape closes it so that the next
        // round starts from a closed combo.
        gui.pressKey(GLFW_KEY_ESCAPE, body);
        // The combo lists the periods in the order of the enum, so an index converts directly to
        // its value.
        const Config::RealtimeAudioSamplePeriod expected =
            c.available ? static_cast<Config::RealtimeAudioSamplePeriod>(c.index) : before;
        EXPECT_EQ(settings.encoder_settings.period, expected);
    }

    // Sending at a constant bitrate: 64 kbit/s gives 10 ms packets of 80 bytes, 65 of 81.
    settings.encoder_settings.mode = Config::AudioEncodeMode::c_b_r;
    gui.activate(id({"Send", "Start Sending##AudioStreamer"}), body);
    ASSERT_TRUE(Transport::TestSupport::wait_until([&] { return panel.link.isSending(); }));
    // Eleven datagrams before the drag and ten after it make 21, so at least 20 sizes remain even
    // if the filter below drops one short datagram.
    ASSERT_TRUE(panel.network->waitUntilSent(11));
    EXPECT_EQ(settings.encoder_settings.bitrate, 64000);
    gui.frame(body);
    const auto field = TestUtil::drawn_at("64 kbps");
    ASSERT_TRUE(field.has_value()) << TestUtil::all_drawn();
    gui.drag(ImVec2(field->x + 4, field->y + 4), 2.0f, 6, body);
    EXPECT_EQ(settings.encoder_settings.bitrate, 65000);
    // Counted after the drag, so the ten datagrams waited for next are sent with the new bitrate
    // already in the settings.
    const size_t before = panel.network->sent().size();
    ASSERT_TRUE(panel.network->waitUntilSent(before + 10));
    panel.link.stopSend();
    std::vector<size_t> sizes;
    for (const auto& d : panel.network->sent()) {
        if (d.size() > 4) sizes.push_back(d.size());
    }
    // Must stop the test on failure, because front() and back() of an empty vector are undefined.
    ASSERT_GE(sizes.size(), 20u);
    // Four bytes precede the coded audio. At 64 000 bit/s, 10 ms are 640 bits or 80 bytes, 84 in
    // all; at 65 000 they are 650 bits, 81.25 bytes cut to 81, so 85.
    EXPECT_EQ(sizes.front(), 4u + 80u);
    EXPECT_EQ(sizes.back(), 4u + 81u);
    // One change, once: every packet after the first of 81 bytes has 81.
    const auto first81 = std::find(sizes.begin(), sizes.end(), 4u + 81u);
    // An empty range passes all_of, so the checks of front() and back() above are what prove that
    // both halves hold something.
    EXPECT_TRUE(std::all_of(sizes.begin(), first81, [](size_t n) { return n == 84u; }));
    EXPECT_TRUE(std::all_of(first81, sizes.end(), [](size_t n) { return n == 85u; }));
}

}  // namespace
}  // namespace Mirn
