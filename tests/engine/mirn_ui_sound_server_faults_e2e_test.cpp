// The real mirn_ui with a remote streamer's two-way audio (realtime_audio_station.h) when its
// sound server fails in the ways that ended or stalled it:
//   - the server stands still (SIGSTOP: it takes requests and answers none) for longer than
//     libpulse waits for an answer (30 s). libpulse then answers the station's pending device scan
//     with nothing, which libsoundio 2.0 read through: SIGSEGV. The station lives, says once that
//     the server is lost, and plays the streamer's sound again within a second of its return, with
//     no silence queued in front of it;
//   - SIGTERM comes just as libpulse gives up on the stopped server: the station ends in order;
//   - the server dies as the receiver opens its stream: libsoundio waited for that stream for
//     ever, in a thread that held the streamer's link, and a reopened project found its port
//     taken. The reopen shows the streamer's picture and plays its sound within 3 s.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "realtime_audio_station.h"
#include "support/pulse_relay.h"
#include "tests/transport/raw_udp.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace RealtimeAudioStation;
using TestUtil::count_of;
using TestUtil::log_text;

// When the first 20 ms of sound (rms above 0.05) from `sinceS` on come in a recording, on the
// program's clock; -1 for none.
double first_sound_since(const Recording& r, double sinceS) {
    const std::vector<float> samples = r.samples();
    const size_t window = kRate / 50;
    const auto from = static_cast<size_t>(std::max(0.0, (sinceS - r.startS) * kRate));
    for (size_t at = from; at + window <= samples.size(); at += window) {
        if (TestUtil::rms(samples, at, window) > 0.05) return r.startS + static_cast<double>(at) / kRate;
    }
    return -1.0;
}

// When the samples of a recording that is still being made came in, polled: a sink that has
// stood still catches up on that time in a burst, and its monitor hands over seconds of the
// silence it then played at once, so the file's length is no clock until the burst is over. The
// time of a sample is that of the first look that found the file holding it.
class ArrivalTimes {
public:
    explicit ArrivalTimes(const Recording& r) : recording_(r) {}
    // One look at the file's length now.
    void look() {
        std::error_code error;
        const uintmax_t bytes = std::filesystem::file_size(recording_.path, error);
        if (!error) looks_.emplace_back(time_now_s(), bytes / 4);
    }
    // When sample `index` was first seen; -1 when it was not yet.
    double of(size_t index) const {
        for (const auto& [at, samples] : looks_) {
            if (samples > index) return at;
        }
        return -1.0;
    }

private:
    const Recording& recording_;
    std::vector<std::pair<double, uintmax_t>> looks_;
};

// The first 20 ms of sound (rms above 0.05) in a recording: its first sample's index, or none.
std::optional<size_t> first_sound_at(const Recording& r) {
    const std::vector<float> samples = r.samples();
    const size_t window = kRate / 50;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        if (TestUtil::rms(samples, at, window) > 0.05) return at;
    }
    return std::nullopt;
}

double wall_now_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The lines of `text` that contain `what`, in order.
std::vector<std::string> log_lines_with(const std::string& text, const std::string& what) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(what) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

class MirnUiSoundServerFaults : public MirnUiRealtimeAudio {
protected:
    // A tone into the streamer's microphone for `seconds`, until the test ends (pacat).
    void keepTonePlaying(double seconds) {
        const std::string tone = folder_ + "long_tone.raw";
        ASSERT_TRUE(TestUtil::sox_synth("sine 600", seconds, 0.4, kRate, 1, tone));
        tonePlayer_ = std::make_unique<TestUtil::ChildProcess>(std::vector<std::string>{
            "pacat", "--server=" + streamer_->address(), "--playback", "--device=streamer_mic", "--raw",
            "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=60", tone});
    }
    // The station with its streamer's audio both ways and a peer that runs until stopPeer.
    void startStationAndPeer(const Config::ProjectSettings& project, const std::string& peerOptions = "") {
        ASSERT_TRUE(startWithProject(project, "audio.tproj"));
        peer_ = startPeer(port_, 0.0, folder_ + "peer.txt", peerOptions);
        ASSERT_TRUE(waitUntilBothWaysCarrySound()) << "no sound crossed both ways within a minute\n"
                                                   << log_text(data_);
    }
    void TearDown() override {
        tonePlayer_.reset();
        if (peer_.joinable()) {
            stopPeer();
            peer_.join();
        }
        if (station_ != nullptr) station_->resume();
        MirnUiRealtimeAudio::TearDown();
    }

    uint16_t port_ = Transport::TestSupport::RawUdp::freePort();
    std::thread peer_;
    std::unique_ptr<TestUtil::ChildProcess> tonePlayer_;
};

// The length of the stand-still: 45 s, or MIRN_TEST_SOUND_SERVER_STOP_S (a run by hand, 120 s).
double stand_still_seconds() {
    const char* value = std::getenv("MIRN_TEST_SOUND_SERVER_STOP_S");
    return value != nullptr ? std::atof(value) : 45.0;
}

TEST_F(MirnUiSoundServerFaults, TheStationLivesThroughItsServerStandingStillAndPlaysAtOnceWhenItAnswers) {
    startSoundServers(kRate);
    ASSERT_NO_FATAL_FAILURE(startStationAndPeer(audio_project(port_, "station_mic.monitor", false, false)));
    const double stop = stand_still_seconds();
    keepTonePlaying(stop + 30.0);
    station_->pause();
    const Timer stopped;
    // The loss is said once, a few seconds in; the station lives on past libpulse's give-up.
    EXPECT_TRUE(wait_for([&] { return count_of(log_text(data_), "Audio system backend disconnected: ") >= 1u; }, 20))
        << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return stopped.elapsed() >= stop || TestUtil::wait_exit(proc_.pid, 0) != -1; }, stop + 5));
    ASSERT_EQ(TestUtil::wait_exit(proc_.pid, 0), -1) << "the station ended " << stopped.elapsed()
                                                     << " s into the stand-still\n"
                                                     << TestUtil::station_evidence(data_, proc_.output);
    // Recorded from before the return, so that the monitor's first sound after it is seen as it
    // comes (what the monitor holds from before is the server's catch-up, silence).
    Recording speakers = start_recording(*station_, "station_speakers", folder_ + "after_stop.raw");
    ArrivalTimes arrivals(speakers);
    station_->resume();
    const double resumedS = time_now_s();
    std::optional<size_t> onset;
    EXPECT_TRUE(wait_for(
        [&] {
            arrivals.look();
            onset = first_sound_at(speakers);
            return onset.has_value();
        },
        20))
        << log_text(data_);
    arrivals.look();
    speakers.process.reset();
    ASSERT_TRUE(onset.has_value());
    const double first = arrivals.of(*onset);
    std::printf("stood still for %.0f s: the streamer's sound played %.2f s after the server's return\n", stop,
                first - resumedS);
    EXPECT_LT(first - resumedS, 1.0) << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(count_of(log, "Audio system backend disconnected: the sound server has not answered for 5 s"), 1u) << log;
    EXPECT_EQ(count_of(log, "Audio system backend disconnected: "), 1u) << log;
    EXPECT_EQ(terminate(), 0) << log_text(data_);
}

// SIGTERM 29.7 s into the stand-still: libpulse gives up on the scan the station sent (30 s
// after it, within the second after the stop) while the station ends.
TEST_F(MirnUiSoundServerFaults, ASigtermAsLibpulseGivesUpOnTheStoppedServerEndsTheStationInOrder) {
    startSoundServers(kRate);
    ASSERT_NO_FATAL_FAILURE(startStationAndPeer(audio_project(port_, "station_mic.monitor", false, false)));
    station_->pause();
    const Timer stopped;
    EXPECT_TRUE(wait_for([&] { return stopped.elapsed() >= 29.7 || TestUtil::wait_exit(proc_.pid, 0) != -1; }, 40));
    ASSERT_EQ(TestUtil::wait_exit(proc_.pid, 0), -1) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(count_of(log_text(data_), "Render loop ended"), 1u) << log_text(data_);
}

// Three times: the station's server is killed as the receiver asks it for its stream (through a
// relay in front of it), and started again; once the streamer's sound plays again, the operator
// reopens the project (the quick-load key). The new streamer shows its picture and plays its
// sound within 3 s of the project's load.
TEST_F(MirnUiSoundServerFaults, AReopenAfterTheServerDiedAsTheReceiverOpenedShowsPictureAndSoundAtOnce) {
    constexpr float kBackground = 0.25f;
    startSoundServers(kRate);
    TestUtil::PulseRelay relay(*station_);
    ASSERT_TRUE(relay.listening());
    relay.useInThisProcess();
    std::atomic<bool> armed{false}, killed{false};
    relay.setTrigger([&](uint32_t command) {
        if (command != TestUtil::kPulseCreatePlaybackStream || !armed.exchange(false)) return;
        station_->crash();
        killed.store(true);
    });
    Config::ProjectSettings project = audio_project(port_, "station_mic.monitor", false, false);
    project.background_color = Vec3{kBackground, kBackground, kBackground};
    project.automatic_video_packing = true;
    project.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::flat_clone_video("Streamer:2"));
    window_ = TestUtil::kPictureWindow;
    adjustSettings_ = [](Config::MirnSettings& settings) {
        settings.shortcut_settings.quick_load_key.key = Key::key_f5;
        settings.shortcut_settings.quick_load_key.ctrl_down = false;
    };
    const std::string frames = folder_ + "frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    armed.store(true);
    ASSERT_TRUE(startWithProject(project, "audio.tproj"));
    peer_ = startPeer(port_, 0.0, folder_ + "peer.txt", "--frame-file " + frames + " --packed-size 192x64 --fps 30");
    const auto picture = [&] {
        TestUtil::WindowPixels image;
        return grabWindow(image) && TestUtil::pixels_off_background(image, kBackground) > 1000;
    };
    const std::string projectPath = root_ + "/audio.tproj";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first round's receiver opens its stream with the project; the others' when a new
        // sink changes the station's device set (its streams end and open anew).
        if (round > 1) {
            armed.store(true);
            ASSERT_TRUE(station_->pactl({"load-module", "module-null-sink",
                                         TestUtil::null_sink_arguments({"spare", kRate, 2, "Spare speakers"})}));
        }
        ASSERT_TRUE(wait_for([&] { return killed.load(); }, 60)) << "the receiver never opened its stream\n"
                                                                 << log_text(data_);
        killed.store(false);
        ASSERT_TRUE(station_->restart());
        ASSERT_TRUE(waitUntilBothWaysCarrySound()) << "no sound after the server came back\n" << log_text(data_);
        if (round == 1) keepTonePlaying(240.0);
        const std::string loaded = "Loaded 1 scenes from the project";
        const size_t loadsBefore = count_of(log_text(data_), loaded);
        Recording speakers = record(*station_, "station_speakers", folder_ + "reopened.raw");
        // The log's clock (the wall clock) against the program's.
        const double wallLessMonotonic = wall_now_s() - time_now_s();
        // When the new project was in, by its log line's own time (the log reaches its file in
        // batches); the pictures seen from then on are the new streamer's, the old one gone. A
        // press that the window did not take (seen once on a saturated machine) is made again.
        // A project that a loaded machine filled in after its settling (the streamer's picture
        // more than 15 s after the open) has unsaved changes, and the key asks first: the
        // operator answers with Enter, "Save and open", which opens it too.
        const std::string asking = "Asking before opening";
        size_t questions = count_of(log_text(data_), asking);
        std::vector<double> picturesSeen;
        double reopened = -1.0;
        for (int press = 0; press < 3 && reopened < 0.0; ++press) {
            ASSERT_TRUE(xdotool("mousemove 480 270 sleep 0.1 keydown F5 sleep 0.3 keyup F5"));
            wait_for(
                [&] {
                    if (picture()) picturesSeen.push_back(time_now_s());
                    const std::string log = log_text(data_);
                    if (count_of(log, asking) > questions) {
                        questions = count_of(log, asking);
                        xdotool("key Return");
                    }
                    const std::vector<std::string> lines = log_lines_with(log, loaded);
                    if (lines.size() <= loadsBefore) return false;
                    reopened = TestUtil::log_line_time(lines[loadsBefore]) - wallLessMonotonic;
                    return true;
                },
                8);
        }
        ASSERT_GT(reopened, 0.0) << "the quick-load key reopened nothing\n" << log_text(data_);
        double soundS = -1.0, pictureS = -1.0;
        for (const double seen : picturesSeen) {
            if (pictureS < 0.0 && seen > reopened) pictureS = seen - reopened;
        }
        EXPECT_TRUE(wait_for(
            [&] {
                if (soundS < 0.0 && sounds_since(speakers, reopened)) soundS = time_now_s() - reopened;
                if (pictureS < 0.0 && picture()) pictureS = time_now_s() - reopened;
                return soundS >= 0.0 && pictureS >= 0.0;
            },
            20))
            << log_text(data_);
        // The sound's own time in the recording, not when the test looked.
        const double heard = first_sound_since(speakers, reopened);
        if (heard > 0.0) soundS = heard - reopened;
        std::printf("round %d: after the reopened project, the streamer's picture %.2f s, its sound %.2f s\n", round,
                    pictureS, soundS);
        EXPECT_LT(pictureS, 3.0) << log_text(data_);
        EXPECT_LT(soundS, 3.0) << log_text(data_);
        speakers.process.reset();
    }
    EXPECT_EQ(terminate(), 0) << log_text(data_);
}

}  // namespace
}  // namespace Mirn
