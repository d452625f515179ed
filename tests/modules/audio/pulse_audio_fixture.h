#pragma once
// The audio tests' real sound server: a PulseAudio server of the test's own with null sinks
// (tests/support/pulse_server.h), this process pointed at it (or at a relay in front of it,
// pulse_relay.h, when the test needs the server to fail at one point of a conversation), the
// audio back-end fixed to PulseAudio, and the program's audio system connected to it with its
// first device lists.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "modules/audio/audio_system.h"
#include "support/audio_signals.h"
#include "support/pulse_relay.h"
#include "support/pulse_server.h"
#include "support/test_support.h"
#include "utils/timer.h"

namespace Mirn::TestUtil {

class PulseAudioTest : public ::testing::Test {
protected:
    // The sinks of the server; the first is the default one.
    virtual std::vector<NullSink> sinks() const { return {{"station", 48000, 2, "Station speakers"}}; }
    // Whether this process reaches the server through a relay (relay_).
    virtual bool relayed() const { return false; }

    void SetUp() override {
        if (!PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
        if (!sox_available()) GTEST_SKIP() << "sox is not installed";
        ensure_render_thread();
        server_ = std::make_unique<PulseServer>(sinks());
        ASSERT_TRUE(server_->started()) << "pulseaudio did not start; see " << server_->folder() << "server.log";
        server_->useInThisProcess();
        if (relayed()) {
            relay_ = std::make_unique<PulseRelay>(*server_);
            ASSERT_TRUE(relay_->listening());
            relay_->useInThisProcess();
        }
        // The streams' threads (libsoundio's, started from this thread) ahead of the machine's
        // other work where the system allows it, as a sound application runs; ignored otherwise.
        setpriority(PRIO_PROCESS, 0, -10);
        setenv("MIRN_AUDIO_BACKEND", "pulseaudio", 1);
        system_ = AudioSystem::New::create();
        ASSERT_TRUE(connect_audio_system(system_));
        ASSERT_TRUE(waitFor([&] { return api()->outputDevices().size() >= sinks().size(); }, 20.0));
    }
    void TearDown() override {
        system_ = AudioSystem();
        relay_.reset();
        unsetenv("MIRN_AUDIO_BACKEND");
    }

    AudioSystemThreadedApi* api() { return system_.threadedApi(); }
    // Polls every 10 ms for up to `seconds`; the last answer.
    static bool waitFor(const std::function<bool()>& condition, double seconds) {
        const Timer t;
        while (t.elapsed() < seconds) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    // The same with the audio system updated before each look, as the render loop updates it.
    bool updatingUntil(const std::function<bool()>& condition, double seconds) {
        return waitFor(
            [&] {
                system_.update();
                return condition();
            },
            seconds);
    }
    // The same with a real-time audio link updated too, after the audio system, as the render
    // loop updates both.
    template <typename Link, typename Settings>
    bool updatingWith(Link& link, const Settings& settings, const std::function<bool()>& condition, double seconds) {
        return waitFor(
            [&] {
                system_.update();
                link.update(settings);
                return condition();
            },
            seconds);
    }
    std::string tempFile(const char* name) const { return folder_ + name; }

    // The first connection, updated as the render loop updates it until it is up: on a loaded
    // machine it may take longer than the start waits for it.
    static bool connect_audio_system(AudioSystem& system) {
        if (system.initializeOnRenderThread()) return true;
        return waitFor(
            [&] {
                system.update();
                return system.threadedApi()->isInitialized();
            },
            20.0);
    }

    std::unique_ptr<PulseServer> server_;
    std::unique_ptr<PulseRelay> relay_;
    AudioSystem system_;
    std::string folder_ = make_temp_dir("audio");
};

}  // namespace Mirn::TestUtil
