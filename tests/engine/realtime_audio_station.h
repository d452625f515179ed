#pragma once
// A station and a stand-in streamer with two-way real-time audio, for the end-to-end tests of the
// audio link: the real mirn_ui and remote_streamer_peer (the program's own audio link in a small
// streamer) over a peer link, each on a PulseAudio server of its own with null sinks (the
// station's speakers and microphone, the streamer's speakers and microphone). The tests play
// their signals into the microphones (pacat) and record the speakers' monitors (parec). Header
// only, for the test files of the audio link.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "entity/remote_streamer/support/peer_support.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/audio_signals.h"
#include "support/media_tools.h"
#include "support/pulse_server.h"
#include "support/test_support.h"
#include "utils/chrono.h"

namespace Mirn::RealtimeAudioStation {

using TestUtil::NullSink;
using TestUtil::PulseServer;
using TestUtil::wait_for;

constexpr int kRate = 48000;  // what the test plays and records, whatever the devices' rate

inline bool espeak_available() { return std::system("espeak-ng --version >/dev/null 2>&1") == 0; }

// The station's project: one remote streamer on `port` whose audio sends from `captureId` and
// plays on the default output, both started with the project.
inline Config::ProjectSettings audio_project(uint16_t port, const std::string& captureId, bool processing, bool reorder) {
    Config::EntitySettings streamer = TestUtil::remote_streamer_record(port);
    Config::RealtimeAudioSettings& a = streamer.typeData.remote_streamer().realtime_audio_settings;
    a.auto_start_sender = true;
    a.auto_start_receiver = true;
    a.use_default_capture_device = false;
    a.device.description = a.device.short_desc = a.device.id = captureId;
    a.enable_audio_processing = processing;
    a.audio_processor_settings.echo_cancellation_level = Config::AudioProcessingEchoCancellationLevel::high;
    a.enable_reorder_buffer = reorder;
    return TestUtil::project_of_entities({streamer});
}

// A parec recording of a sink's monitor at 48000 Hz mono; `startS` is when its first sample was
// taken, on the program's monotonic clock (to within the recorder's 20 ms latency).
struct Recording {
    std::unique_ptr<TestUtil::ChildProcess> process;
    std::string path;
    double startS = 0.0;
    std::vector<float> samples() const { return TestUtil::read_raw_floats(path); }
};

// parec started on the monitor, without waiting for it to record (its startS unknown: 0).
inline Recording start_recording(const PulseServer& server, const std::string& sink, const std::string& path) {
    Recording r;
    r.path = path;
    std::filesystem::remove(path);
    r.process = std::make_unique<TestUtil::ChildProcess>(std::vector<std::string>{
        "parec", "--server=" + server.address(), "--device=" + sink + ".monitor", "--raw", "--format=float32le",
        "--rate=48000", "--channels=1", "--latency-msec=20", "--file-format=raw", path});
    return r;
}

inline Recording record(const PulseServer& server, const std::string& sink, const std::string& path) {
    Recording r = start_recording(server, sink, path);
    const uintmax_t tenth = kRate * 4 / 10;
    uintmax_t size = 0;
    EXPECT_TRUE(wait_for(
        [&] {
            std::error_code error;
            size = std::filesystem::file_size(path, error);
            return !error && size >= tenth;
        },
        20))
        << "parec does not record " << sink;
    r.startS = time_now_s() - static_cast<double>(size) / (kRate * 4.0);
    return r;
}

// pacat playing a 48 kHz mono raw float file into a sink, from another thread.
inline std::thread play(const PulseServer& server, const std::string& sink, const std::string& path) {
    return std::thread([address = server.address(), sink, path] {
        EXPECT_TRUE(TestUtil::run_program({"pacat", "--server=" + address, "--playback", "--device=" + sink, "--raw",
                                           "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=60",
                                           path}));
    });
}

// Whether a recording holds sound (a 20 ms stretch of more than 0.05 rms) from `sinceS` on, on
// the program's clock.
inline bool sounds_since(const Recording& r, double sinceS) {
    const std::vector<float> samples = r.samples();
    const size_t window = kRate / 50;
    const auto from = static_cast<size_t>(std::max(0.0, (sinceS - r.startS) * kRate));
    for (size_t at = from; at + window <= samples.size(); at += window) {
        if (TestUtil::rms(samples, at, window) > 0.05) return true;
    }
    return false;
}

// The peer's "key value" lines.
inline std::map<std::string, std::string> read_report(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline long report_number(const std::map<std::string, std::string>& report, const std::string& key) {
    const auto it = report.find(key);
    return it == report.end() ? -1 : std::strtol(it->second.c_str(), nullptr, 10);
}

// The two sound servers, the peer and the station's way of waiting until sound crosses.
class MirnUiRealtimeAudio : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        MirnUi::SetUp();
        if (IsSkipped()) return;
        if (!PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
        if (!TestUtil::sox_available()) GTEST_SKIP() << "sox is not installed";
        if (!espeak_available()) GTEST_SKIP() << "espeak-ng is not installed";
        folder_ = root_ + "/";
        setenv("MIRN_AUDIO_BACKEND", "pulseaudio", 1);
        window_ = TestUtil::kUnseenWindow;  // what is checked is the sound alone
    }
    void TearDown() override {
        MirnUi::TearDown();
        station_.reset();
        streamer_.reset();
        unsetenv("MIRN_AUDIO_BACKEND");
    }
    // The two sound servers at `rate`; this process (and so mirn_ui) uses the station's.
    void startSoundServers(int rate) {
        station_ = std::make_unique<PulseServer>(std::vector<NullSink>{{"station_speakers", rate, 2, "Station speakers"},
                                                                        {"station_mic", rate, 2, "Station microphone"}});
        streamer_ = std::make_unique<PulseServer>(std::vector<NullSink>{
            {"streamer_speakers", rate, 2, "Streamer speakers"}, {"streamer_mic", rate, 2, "Streamer microphone"}});
        ASSERT_TRUE(station_->started() && streamer_->started());
        station_->useInThisProcess();
    }
    // The stand-in streamer for `seconds`, on the streamer's sound server, capturing its
    // microphone; `prefix` runs it elsewhere (a network namespace). Returns its thread. With
    // `seconds` 0 it runs until stopPeer() (its standard input ends then), or 3 minutes.
    std::thread startPeer(uint16_t port, double seconds, const std::string& report, const std::string& options,
                          const std::string& prefix = "") {
        std::string command = prefix + " env PULSE_SERVER=" + streamer_->address() + " " +
                              std::string(REMOTE_STREAMER_PEER) + " --dest 127.0.0.1:" + std::to_string(port) +
                              " --audio-capture streamer_mic.monitor --seconds " + std::to_string(seconds) + " " +
                              options + " > " + report + " 2> " + report + ".err";
        if (seconds == 0.0) {
            stopFile_ = report + ".stop";
            std::filesystem::remove(stopFile_);
            command = "for i in $(seq 1800); do [ -e " + stopFile_ + " ] && break; sleep 0.1; done | " + command;
        }
        return std::thread([this, command] { peerStatus_ = std::system(command.c_str()); });
    }
    void stopPeer() const { std::ofstream(stopFile_).put('\n'); }
    // Until each far end plays what the near end's microphone hears, a short tone goes into both
    // microphones again and again: a loaded machine may take many seconds more than usual to
    // bring the station, its links and its sound up, and a signal played before would be lost.
    // The far ends are recorded apart for this: a monitor recording started before the
    // program's sound streams came up measured some 110 ms more latency than one started after.
    bool waitUntilBothWaysCarrySound() {
        const std::string probe = folder_ + "probe.raw";
        if (!TestUtil::sox_synth("sine 440", 0.2, 0.4, kRate, 1, probe)) return false;
        const Recording stationOut = record(*station_, "station_speakers", folder_ + "probe_station_out.raw");
        const Recording streamerOut = record(*streamer_, "streamer_speakers", folder_ + "probe_streamer_out.raw");
        const double deadline = time_now_s() + 60.0;
        while (time_now_s() < deadline) {
            const double at = time_now_s();
            std::thread a = play(*streamer_, "streamer_mic", probe);
            std::thread b = play(*station_, "station_mic", probe);
            a.join();
            b.join();
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            if (sounds_since(stationOut, at) && sounds_since(streamerOut, at)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its last echoes gone
                return true;
            }
        }
        return false;
    }

    std::string folder_;
    std::unique_ptr<PulseServer> station_, streamer_;
    int peerStatus_ = -1;
    std::string stopFile_;
};

}  // namespace Mirn::RealtimeAudioStation
