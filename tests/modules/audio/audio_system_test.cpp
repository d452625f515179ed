// The audio system service against a real PulseAudio server: the devices it lists (the server's
// sinks and their monitor sources, names cut at 30 bytes), the defaults, what a change of the
// device set does to the lists and to open streams, a server that is killed and comes back (also
// killed just as the answers to a device scan are being read), and a server that is stopped at a
// reconnection.
// Which devices are left out (raw ones, ones that cannot be probed) is checked on device records
// of libsoundio's own type, which no server here offers.

#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <soundio/soundio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_output.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/pulse_answer_guard.h"
#include "modules/audio/realtime_audio_capture.h"
#include "tests/config/log_capture.h"
#include "tests/modules/audio/pulse_audio_fixture.h"

namespace Mirn {
namespace {

using TestUtil::NullSink;
using namespace std::chrono_literals;

// Holds one thread of this process in a signal handler until it is thawed: the test's way to
// keep a thread of the code under test from running for as long as it chooses, wherever that
// thread waits. One thread at a time.
class ThreadFreezer {
public:
    ThreadFreezer() {
        sem_init(&thaw_, 0, 0);
        struct sigaction action {};
        action.sa_handler = &on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal(), &action, &previous_);
    }
    ~ThreadFreezer() {
        thaw();
        sigaction(signal(), &previous_, nullptr);
        sem_destroy(&thaw_);
    }
    // The thread of this process whose name begins with `name` (the kernel keeps 15 bytes).
    static pid_t thread_named(const std::string& name) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            if (!comm.empty() && name.rfind(comm, 0) == 0) return static_cast<pid_t>(std::stol(task.path().filename()));
        }
        return -1;
    }
    // Until the thread sits in the handler.
    bool freeze(pid_t thread) {
        if (thread <= 0 || syscall(SYS_tgkill, getpid(), thread, signal()) != 0) return false;
        const Timer t;
        while (!frozen_.load()) {
            if (t.elapsed() > 10.0) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void thaw() {
        if (!frozen_.load()) return;
        sem_post(&thaw_);
        while (frozen_.load()) std::this_thread::sleep_for(1ms);
    }

private:
    static int signal() { return SIGRTMIN + 4; }
    static void on_signal(int) {
        frozen_.store(true);
        while (sem_wait(&thaw_) != 0) {
        }
        frozen_.store(false);
    }
    static inline sem_t thaw_;
    static inline std::atomic<bool> frozen_{false};
    struct sigaction previous_ {};
};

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
// A machine without sound (no server answers, no card) is told apart from a back-end's fault.
TEST(AudioBackend, AFailureOfNothingThereIsToldApart) {
    struct Case {
        const char* why;
        bool absent;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"JACK: no sound server reachable; PulseAudio: no sound server reachable; ALSA: no sound card", true},
             {"PulseAudio: no sound server reachable", true},
             {"JACK: not built into this libsoundio; PulseAudio: no sound server reachable", true},
             {"ALSA: no sound card", false},  // no server was asked: a card is what is missing
             {"PulseAudio: no sound server reachable; ALSA: Device or resource busy", false},
             {"PulseAudio: out of memory", false},
             {"no audio back-end in this libsoundio", false},
             {"", false}}) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(audio_only_absent(c.why), c.absent);
    }
}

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

// With every descriptor taken (a flood of connections elsewhere in the station), libpulse cannot
// make its main loop's wake-up pipe: the sound-server start fails with an error, and libsoundio's
// clean-up of the context it never made no longer ends the process in libpulse's assertion.
TEST(AudioBackendDeathTest, AStartWithoutDescriptorsLeftFailsAndGoesOn) {
    ASSERT_TRUE(pulse_answer_guard_active()) << "the test executable does not export the mends";
    EXPECT_EXIT(
        {
            SoundIo* soundio = soundio_create();
            if (soundio == nullptr) std::_Exit(3);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            while (::dup(2) >= 0) {
            }
            ::setenv("MIRN_AUDIO_BACKEND", "pulseaudio", 1);
            std::string why;
            const int error = audio_connect_backend(soundio, &why);
            std::fprintf(stderr, "connect: %d %s\n", error, why.c_str());
            std::_Exit(error != SoundIoErrorNone ? 0 : 4);
        },
        testing::ExitedWithCode(0), "connect: [1-9]");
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

// The server dies just as the answers to a device scan are being read: libsoundio's scan then
// reports success over the failure and forgets it, and nothing else comes from a dead server.
// Made to happen each time: the events thread is held while its scan's questions wait at the
// stopped server, the server answers and is killed, and the thread reads the answers after the
// end. The loss is reported all the same, once, and the service connects again to the server
// started anew (several kills, a new scan each time).
TEST_F(AudioSystemOnPulse, AServerKilledAsAScansAnswersAreReadIsReportedAndReconnected) {
    TestUtil::LogCapture log;
    ThreadFreezer freezer;
    for (int kill = 1; kill <= 3; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const pid_t events = ThreadFreezer::thread_named("AudioSystem Events");
        ASSERT_GT(events, 0);
        ASSERT_TRUE(freezer.freeze(events));
        // A change of a sink: the server announces it, and the held thread has a scan to make.
        ASSERT_TRUE(server_->pactl({"set-sink-volume", "station", kill % 2 == 0 ? "60%" : "40%"}));
        std::this_thread::sleep_for(300ms);
        server_->pause();
        freezer.thaw();
        std::this_thread::sleep_for(300ms);  // its questions sent, the thread waits for the answers
        ASSERT_TRUE(freezer.freeze(events));
        server_->resume();
        std::this_thread::sleep_for(300ms);  // answered
        server_->crash();
        std::this_thread::sleep_for(300ms);  // the connection's end seen by libpulse
        freezer.thaw();
        // (The events thread logs the loss just after it has cleared the service's state.)
        EXPECT_TRUE(updatingUntil(
            [&] { return !api()->isInitialized() && log.count("Audio system backend disconnected: ", "error") >= kill; },
            10.0))
            << log.dump();
        EXPECT_EQ(log.count("Audio system backend disconnected: ", "error"), kill) << log.dump();
        ASSERT_TRUE(server_->restart());
        ASSERT_TRUE(updatingUntil([&] { return api()->isInitialized(); }, 15.0)) << log.dump();
        ASSERT_TRUE(waitFor([&] { return api()->outputDevices().size() == 3; }, 10.0));
    }
    EXPECT_EQ(log.count("Audio system backend disconnected: backend disconnected", "error"), 3) << log.dump();
    EXPECT_EQ(log.count("Audio system connected to PulseAudio", "info"), 3) << log.dump();
}

// The server is stopped (it accepts the connection and answers nothing) when the service
// connects again: the updates return at once all the while, the connection comes once the server
// answers, and the service, stopped in the middle of such an attempt, ends within a second.
TEST_F(AudioSystemOnPulse, AStoppedServerAtAReconnectionCostsTheUpdatesNothing) {
    TestUtil::LogCapture log;
    server_->kill();
    ASSERT_TRUE(updatingUntil([&] { return !api()->isInitialized(); }, 20.0));
    ASSERT_TRUE(server_->restart());
    server_->pause();
    // Were an update to wait for the server, it would wait until this wakes the server.
    std::thread waker([&] {
        std::this_thread::sleep_for(8s);
        server_->resume();
    });
    double longest = 0.0;
    const Timer stopped;
    while (stopped.elapsed() < 5.0) {
        const Timer call;
        system_.update();
        longest = std::max(longest, call.elapsed());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LT(longest, 0.25) << "an update waited for the stopped server";
    EXPECT_FALSE(api()->isInitialized());
    waker.join();
    EXPECT_TRUE(updatingUntil([&] { return api()->isInitialized(); }, 20.0)) << log.dump();

    // Lost again, the server back but stopped, an attempt under way: the service ends regardless.
    server_->kill();
    ASSERT_TRUE(updatingUntil([&] { return !api()->isInitialized(); }, 20.0));
    ASSERT_TRUE(server_->restart());
    server_->pause();
    std::this_thread::sleep_for(2100ms);
    system_.update();  // asks for an attempt, which waits on the server
    std::this_thread::sleep_for(300ms);
    const Timer ending;
    system_ = AudioSystem();
    EXPECT_LT(ending.elapsed(), 1.0);
    server_->resume();
}

// The server stops (it takes requests and answers none) for longer than libpulse waits for an
// answer, 30 s, while the service's forced device scan, an output and a capture stream wait on
// it. libpulse then answers the scan's question for the server's defaults with nothing, which
// libsoundio 2.0 reads through (a SIGSEGV on libpulse's thread that ended the station); here it
// is kept from it. The service takes the silent server as lost after 5 s, with one line, and once
// the server answers again it connects within a moment; a stream opened then plays.
TEST_F(AudioSystemOnPulse, AServerStoppedLongerThanLibpulseWaitsIsLostAndComesBack) {
    ASSERT_TRUE(pulse_answer_guard_active()) << "the test executable does not export the mends";
    TestUtil::LogCapture log;
    AudioOutput output = AudioOutput::New::create(api(), false);
    ASSERT_TRUE(output);
    RealtimeAudioCapture capture = RealtimeAudioCapture::New::create(api(), api()->defaultCaptureDevice(), true, 480);
    ASSERT_TRUE(capture);
    const uint64_t unanswered = pulse_unanswered_requests();
    server_->pause();
    const Timer stopped;
    EXPECT_TRUE(updatingUntil([&] { return !api()->isInitialized(); }, 20.0)) << log.dump();
    EXPECT_GE(stopped.elapsed(), 4.5);
    // On past libpulse's give-up, updated as the render loop updates the service.
    EXPECT_TRUE(updatingUntil([&] { return pulse_unanswered_requests() > unanswered; }, 45.0))
        << "libpulse never gave up on the scan\n"
        << log.dump();
    EXPECT_GE(stopped.elapsed(), 29.0);
    std::vector<float> chunk(960, 0.25f);
    output.write(chunk.data(), 480, 200);
    EXPECT_FALSE(api()->isInitialized());
    server_->resume();
    const Timer resumed;
    EXPECT_TRUE(updatingUntil([&] { return api()->isInitialized(); }, 20.0)) << log.dump();
    EXPECT_LT(resumed.elapsed(), 3.0);
    EXPECT_EQ(log.count("Audio system backend disconnected: the sound server has not answered for 5 s", "error"), 1)
        << log.dump();
    EXPECT_EQ(log.count("Audio system backend disconnected: ", "error"), 1) << log.dump();
    EXPECT_EQ(api()->defaultOutputDevice().id, "station");
    AudioOutput again = AudioOutput::New::create(api(), false);
    ASSERT_TRUE(again) << log.dump();
    EXPECT_EQ(again.write(chunk.data(), 480, 200), 0);
}

// Not in the suite (bench/audio_server_kills.sh runs it beside busy loops): the server killed
// MIRN_AUDIO_KILLS times (100 unless set) as PulseServer::kill does, and started again at once.
// Counted: the losses the service reported, and the restarts it connected to within 5 s of the
// server answering again. A missed loss leaves the service connected to a dead server for good:
// it is then made anew, so that each kill counts on its own. The service runs at the station's
// priority here.
TEST_F(AudioSystemOnPulse, DISABLED_EveryKillOfManyIsReportedAndReconnected) {
    const char* count = std::getenv("MIRN_AUDIO_KILLS");
    const int kills = count != nullptr ? std::atoi(count) : 100;
    // At the station's priority, not the audio tests' raised one: the service's threads compete
    // with the busy loops for the processors as they do in the station (they inherit it).
    setpriority(PRIO_PROCESS, 0, 0);
    system_ = AudioSystem::New::create();
    ASSERT_TRUE(connect_audio_system(system_));
    TestUtil::LogCapture log;
    int reported = 0, missed = 0, reconnectedIn5s = 0;
    double slowest = 0.0;
    const std::string lost = "Audio system backend disconnected: ", connected = "Audio system connected to PulseAudio";
    for (int kill = 0; kill < kills; ++kill) {
        const int losses = log.count(lost), connections = log.count(connected);
        server_->kill();
        if (updatingUntil([&] { return log.count(lost) > losses; }, 15.0)) {
            ++reported;
        } else {
            ++missed;
        }
        ASSERT_TRUE(server_->restart());
        const Timer back;
        if (log.count(lost) == losses) {
            system_ = AudioSystem::New::create();
            ASSERT_TRUE(connect_audio_system(system_));
            continue;
        }
        const bool again = updatingUntil([&] { return log.count(connected) > connections && api()->isInitialized(); }, 30.0);
        ASSERT_TRUE(again) << log.dump();
        slowest = std::max(slowest, back.elapsed());
        if (back.elapsed() <= 5.0) ++reconnectedIn5s;
    }
    std::printf("%d kills: %d losses reported, %d missed; %d of the %d reported reconnected within 5 s of the restart "
                "(slowest %.2f s)\n",
                kills, reported, missed, reconnectedIn5s, reported, slowest);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(reconnectedIn5s, reported);
}

}  // namespace
}  // namespace Mirn
