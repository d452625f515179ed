// The audio system service against a real PulseAudio server: the devices it lists (the server's
// sinks and their monitor sources, names cut at 30 bytes), the defaults, what a change of the
// device set does to the lists and to open streams, and a server that is killed and comes back.
// Which devices are left out (raw ones, ones that cannot be probed) is checked on device records
// of libsoundio's own type, which no server here offers.

#include <gtest/gtest.h>
#include <soundio/soundio.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_output.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/realtime_audio_capture.h"
#include "tests/config/log_capture.h"
#include "tests/modules/audio/pulse_audio_fixture.h"

namespace Mirn {
namespace {

using TestUtil::NullSink;

std::set<std::string> ids_of(const std::vector<Config::RealtimeAudioDevice>& devices) {
    std::set<std::string> ids;
    for (const auto& d : devices) ids.insert(d.id);
    return ids;
}

const Config::RealtimeAudioDevice* with_id(const std::vector<Config::RealtimeAudioDevice>& devices,
                                           const std::string& id) {
    for (const auto& d : devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

TEST(AudioDeviceList, RawAndUnprobeableDevicesAreLeftOut) {
    struct Case {
        const char* what;
        bool raw;
        int probeError;
        bool listed;
    };
    for (const Case& c : {Case{"shared", false, SoundIoErrorNone, true}, Case{"raw", true, SoundIoErrorNone, false},
                          Case{"probe failed", false, SoundIoErrorOpeningDevice, false},
                          Case{"raw, probe failed", true, SoundIoErrorNoMem, false}}) {
        SCOPED_TRACE(c.what);
        SoundIoDevice device{};
        device.is_raw = c.raw;
        device.probe_error = c.probeError;
        EXPECT_EQ(audio_device_listed(device), c.listed);
    }
}

TEST(AudioBackendChoice, TheEnvironmentNamesOneBackEnd) {
    struct Case {
        const char* value;
        std::optional<AudioBackendChoice> choice;
    };
    for (const Case& c : {Case{nullptr, AudioBackendChoice::automatic}, Case{"", AudioBackendChoice::automatic},
                          Case{"dummy", AudioBackendChoice::dummy}, Case{"pulseaudio", AudioBackendChoice::pulseaudio},
                          Case{"alsa", AudioBackendChoice::alsa}, Case{"jack", AudioBackendChoice::jack},
                          Case{"wasapi", std::nullopt}, Case{"PulseAudio", std::nullopt}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(audio_backend_named(c.value), c.choice);
    }
}

// A latency the sound server reports while a device goes away (negative, unbounded, undefined)
// is not taken; it once ended the capture thread in a cast to an unsigned count.
TEST(AudioBackend, OnlyPlausibleLatenciesAreTaken) {
    struct Case {
        double seconds;
        std::optional<double> taken;
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{0.04, 0.04}, Case{3600.0, 3600.0}, Case{-1.0, std::nullopt},
                          Case{-1.03e6, std::nullopt}, Case{3601.0, std::nullopt},
                          Case{std::numeric_limits<double>::infinity(), std::nullopt},
                          Case{std::numeric_limits<double>::quiet_NaN(), std::nullopt}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(plausible_latency_seconds(c.seconds), c.taken);
    }
}

// The service's render-thread operations check the calling thread's role.
TEST(AudioSystemDeathTest, RenderThreadOperationsOnAnotherThreadEndTheProcess) {
    AudioSystem system = AudioSystem::New::create();
    EXPECT_DEATH(std::thread([&] { system.update(); }).join(), "Assertion failed");
    EXPECT_DEATH(std::thread([&] { system.initializeOnRenderThread(); }).join(), "Assertion failed");
}

class AudioSystemOnPulse : public TestUtil::PulseAudioTest {
protected:
    std::vector<NullSink> sinks() const override {
        return {{"station", 48000, 2, "Station speakers"},
                {"dome", 44100, 2, "Lautsprecher der Kuppel Pult \xE2\x80\x93 links"},
                {"intercom", 16000, 1, ""}};
    }
};

// The server's sinks are the output devices and their monitors the capture devices, each
// under the name the server gives it ("Monitor of ..." for a monitor, "Null Output" for a sink
// without a description), cut at 30 bytes even inside a character.
TEST_F(AudioSystemOnPulse, ListsTheServersSinksAndMonitorsWithTheirNames) {
    const auto outputs = api()->outputDevices();
    const auto captures = api()->captureDevices();
    EXPECT_EQ(ids_of(outputs), (std::set<std::string>{"station", "dome", "intercom"}));
    EXPECT_EQ(ids_of(captures), (std::set<std::string>{"station.monitor", "dome.monitor", "intercom.monitor"}));

    struct Case {
        bool capture;
        const char* id;
        const char* description;
        const char* shortDesc;
    };
    for (const Case& c : {
             Case{false, "station", "Station speakers", "Station speakers"},
             Case{false, "dome", "Lautsprecher der Kuppel Pult \xE2\x80\x93 links", "Lautsprecher der Kuppel Pult \xE2"},
             Case{false, "intercom", "Null Output", "Null Output"},
             Case{true, "dome.monitor", "Monitor of Lautsprecher der Kuppel Pult \xE2\x80\x93 links",
                  "Monitor of Lautsprecher der Ku"},
         }) {
        SCOPED_TRACE(c.id);
        const Config::RealtimeAudioDevice* d = with_id(c.capture ? captures : outputs, c.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->description, c.description);
        EXPECT_EQ(d->short_desc, c.shortDesc);
    }

    EXPECT_EQ(api()->defaultOutputDevice().id, "station");
    EXPECT_EQ(api()->defaultCaptureDevice().id, "station.monitor");
    Config::RealtimeAudioDevice renamed = *with_id(captures, "dome.monitor");
    renamed.description = renamed.short_desc = "another name";
    EXPECT_TRUE(api()->findCaptureDevice(renamed));
    EXPECT_FALSE(api()->findOutputDevice(renamed));
    EXPECT_FALSE(api()->outputDeviceListChanged(outputs));
}

// A sink added to or removed from the server changes both lists; a stream opened before answers
// 2 (make me anew) from then on, and one opened after the change works.
TEST_F(AudioSystemOnPulse, ASinkAddedOrRemovedEndsTheOpenStreams) {
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "added" : "removed");
        const auto outputs = api()->outputDevices();
        const auto captures = api()->captureDevices();
        AudioOutput output = AudioOutput::New::create(api(), false);
        ASSERT_TRUE(output);
        RealtimeAudioCapture capture =
            RealtimeAudioCapture::New::create(api(), *with_id(captures, "station.monitor"), false, 480);
        ASSERT_TRUE(capture);
        std::vector<float> chunk(960, 0.1f);
        EXPECT_EQ(output.write(chunk.data(), 480, 200), 0);
        EXPECT_EQ(capture.read(chunk), 0);

        ASSERT_TRUE(add ? server_->addSink({"added", 48000, 2, "Added"}) : server_->removeSink("added"));
        ASSERT_TRUE(waitFor(
            [&] { return api()->outputDeviceListChanged(outputs) && api()->captureDeviceListChanged(captures); }, 20.0));
        EXPECT_EQ(ids_of(api()->outputDevices()).count("added"), add ? 1u : 0u);
        EXPECT_EQ(output.write(chunk.data(), 480, 200), 2);
        EXPECT_EQ(capture.read(chunk), 2);

        AudioOutput again = AudioOutput::New::create(api(), false);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.write(chunk.data(), 480, 200), 0);
    }
}

// The server is killed: one "Audio system backend disconnected" line, the service reports audio
// as unavailable, and once the server is back it connects again on a later update (never sooner
// than 2 s after its previous attempt) and lists the devices again. Updated all along, as the
// render loop updates it: libsoundio's events wait can miss the server's end (its signal given
// between the wait's two looks), and only the updates' wake-ups make it look again.
TEST_F(AudioSystemOnPulse, AKilledServerIsReportedOnceAndTheServiceReconnects) {
    TestUtil::LogCapture log;
    server_->kill();
    ASSERT_TRUE(waitFor(
        [&] {
            if (!api()->isInitialized()) return true;
            system_.update();
            return false;
        },
        20.0));
    const Timer lost;
    ASSERT_TRUE(server_->restart());
    while (!api()->isInitialized() && lost.elapsed() < 30.0) {
        system_.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(api()->isInitialized()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return api()->outputDevices().size() == 3; }, 20.0));
    EXPECT_EQ(log.count("Audio system backend disconnected: ", "error"), 1) << log.dump();
    EXPECT_EQ(log.count("Audio system connected to PulseAudio", "info"), 1) << log.dump();
    EXPECT_EQ(api()->defaultOutputDevice().id, "station");
}

}  // namespace
}  // namespace Mirn
