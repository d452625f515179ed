// The audio system in the real mirn_ui, against a PulseAudio server of the test's own
// (tests/support/pulse_server.h): a remote streamer's "Audio" section lists the server's sources
// (its sinks' monitors) in its device combo, and the one chosen with the mouse (xdotool) is the
// device the saved project names, with no audio error; without a sound server the program says
// so once, tries again every 2 s (counted on the server's socket) and runs on, and connects when
// a server comes; a server that is killed and started again is reported once and reconnected; a
// server stopped at a reconnection holds no frame and the station quits in time; a server killed
// just as the receiver opens its stream (through a relay, pulse_relay.h) is recovered from.
// The interface is read back from the window: the lines of text it drew, matched with the words
// its font draws (window_text.h). Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "entity/remote_streamer/support/peer_support.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/pulse_relay.h"
#include "support/pulse_server.h"
#include "tests/transport/raw_udp.h"
#include "utils/timer.h"
#include "window_text.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::wait_for;

// A project of one remote streamer entity (the selection once it loads) that starts no audio of
// its own.
Config::ProjectSettings streamer_project() {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    Config::EntitySettings streamer = TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort());
    Config::RealtimeAudioSettings& audio = streamer.typeData.remote_streamer().realtime_audio_settings;
    audio.auto_start_sender = false;
    audio.auto_start_receiver = false;
    scene.root_entity.children.push_back(streamer);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

// Lines of the log that contain `text`.
int count_in_log(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// A stand-in for a sound server that is not there: it listens on the server's socket path and
// closes every connection at once, noting when each came.
class RefusingSocket {
public:
    explicit RefusingSocket(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0) return;
        path_ = path;
        thread_ = std::thread([this] {
            // At real-time priority where the system allows it: on a loaded machine an ordinary
            // thread learns of a connection tens of milliseconds late now and then, which reads
            // as two tries closer than they were.
            sched_param realtime{};
            realtime.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
            while (true) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                const double at = clock_.elapsed();
                close(client);
                std::lock_guard<std::mutex> lock(mutex_);
                times_.push_back(at);
            }
        });
    }
    ~RefusingSocket() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
        if (!path_.empty()) unlink(path_.c_str());
    }
    bool listening() const { return !path_.empty(); }
    std::vector<double> times() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    int fd_ = -1;
    std::string path_;
    Timer clock_;
    mutable std::mutex mutex_;
    std::vector<double> times_;
    std::thread thread_;
};

class MirnUiAudio : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        if (!TestUtil::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        unsetenv("MIRN_AUDIO_BACKEND");  // the program chooses its back-end as an operator's does
    }
};

// The sidebar at scale 1: a header's title from x 36 (after its arrow) to the help button at
// 340; a widget's label in 0 ... 130 and its field from 140; a combo's list below its field.
constexpr int32_t kHeaderTextX0 = 36, kHeaderTextX1 = 330, kLabelX1 = 130, kFieldX0 = 140, kFieldX1 = 370;

TEST_F(MirnUiAudio, TheDeviceComboListsTheServersSourcesAndTheChoiceIsSaved) {
    TestUtil::PulseServer server({{"studio", 48000, 2, "Studio"}, {"dome", 44100, 2, "Dome"}});
    ASSERT_TRUE(server.started()) << server.folder();
    server.useInThisProcess();
    ASSERT_TRUE(startWithProject(streamer_project(), "audio.tproj"));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Audio system connected to PulseAudio") != std::string::npos; }, 30))
        << log_text(data_);

    // The rows above the header may still change over the first frames (a row goes once the
    // settings file has been read back, late on a loaded machine), so a click may find another
    // header where this one was seen: then it is clicked again where it is now. A header clicked
    // where it still is must open.
    std::optional<int32_t> device;
    for (int attempt = 0; attempt < 3 && !device; ++attempt) {
        const std::optional<int32_t> header = lineOf("Audio", kHeaderTextX0, kHeaderTextX1);
        ASSERT_TRUE(header) << "no \"Audio\" header in the sidebar";
        ASSERT_TRUE(click(kHeaderTextX0 + 10, *header));
        device = lineOf("Device", 0, kLabelX1);
        if (!device && lineOf("Audio", kHeaderTextX0, kHeaderTextX1) == header) break;
    }
    ASSERT_TRUE(device) << "the Audio section shows no device combo";
    ASSERT_TRUE(click(kFieldX0 + 60, *device));
    // The list: "None", then the server's two monitors.
    const std::optional<int32_t> studio = lineOf("Monitor of Studio", kFieldX0, kFieldX1);
    const std::optional<int32_t> dome = lineOf("Monitor of Dome", kFieldX0, kFieldX1);
    ASSERT_TRUE(studio && dome) << "the combo does not list both monitors";
    EXPECT_GT(*dome, *device);
    ASSERT_TRUE(click(kFieldX0 + 40, *dome));

    // Ctrl+S writes the project: the device is the one chosen, by its id.
    ASSERT_TRUE(xdotool("mousemove 900 500 sleep 0.3 keydown ctrl+s sleep 0.3 keyup ctrl+s"));
    const std::string path = root_ + "/audio.tproj";
    std::string saved;
    EXPECT_TRUE(wait_for(
        [&] {
            Option<Config::ProjectSettings> project = Config::ProjectSettings::New::load(path.c_str());
            if (!project || project.value.scene_manager.scenes.empty()) return false;
            const auto& children = project.value.scene_manager.scenes[0].root_entity.children;
            if (children.empty()) return false;
            const Config::RealtimeAudioDevice& d = children[0].typeData.remote_streamer().realtime_audio_settings.device;
            saved = d.id + " / " + d.description;
            return d.id == "dome.monitor";
        },
        20))
        << saved;
    EXPECT_EQ(saved, "dome.monitor / Monitor of Dome");
    const std::string log = log_text(data_);
    for (const char* error : {"Failed to initialize audio system", "Audio system backend disconnected", "Unable to",
                              "Failed to find audio capture device"}) {
        EXPECT_EQ(count_in_log(log, error), 0) << error << "\n" << log;
    }
    EXPECT_EQ(terminate(), 0);
}

// No sound server: one warning in words, "No sound: no sound server is running; sound starts
// when one does", and no error (the strip would show it red at every start of a machine without
// sound); why each back-end could not be reached is in the log. The program runs on, and tries
// again no sooner than 2 s after each try (each try is a connection to the server's socket);
// once a server is there it connects.
TEST_F(MirnUiAudio, WithoutASoundServerItSaysSoOnceTriesEveryTwoSecondsAndRunsOn) {
    const char* const kNoSound = "No sound: no sound server is running; sound starts when one does";
    TestUtil::PulseServer server({{"studio", 48000, 2, "Studio"}});
    ASSERT_TRUE(server.started());
    server.useInThisProcess();
    server.kill();  // its address stays: a socket that refuses takes its place
    const std::string socketPath = server.address().substr(std::string("unix:").size());
    {
        RefusingSocket refusing(socketPath);
        ASSERT_TRUE(refusing.listening());
        ASSERT_TRUE(startWithProject(streamer_project(), "audio.tproj"));
        ASSERT_TRUE(wait_for([&] { return refusing.times().size() >= 4; }, 60)) << log_text(data_);
        const std::vector<double> tries = refusing.times();
        for (size_t i = 1; i < tries.size(); ++i) EXPECT_GE(tries[i] - tries[i - 1], 1.95) << "try " << i;
        EXPECT_EQ(count_in_log(log_text(data_), "[warning] src/modules/audio/audio_system"), 1) << log_text(data_);
        EXPECT_EQ(count_in_log(log_text(data_), kNoSound), 1) << log_text(data_);
        EXPECT_EQ(count_in_log(log_text(data_), "Failed to initialize audio system"), 0) << log_text(data_);
        EXPECT_EQ(count_in_log(log_text(data_), "PulseAudio: no sound server reachable"), 1) << log_text(data_);
        EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 0), -1) << "the program ended";
        TestUtil::WindowPixels image;
        EXPECT_TRUE(grabWindow(image));
    }
    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("Audio system connected to PulseAudio") != std::string::npos; }, 30))
        << log_text(data_);
    EXPECT_EQ(count_in_log(log_text(data_), kNoSound), 1);
    EXPECT_EQ(count_in_log(log_text(data_), "Failed to initialize audio system"), 0);
    EXPECT_EQ(terminate(), 0);
}

// The server is killed while the program is connected: one "Audio system backend disconnected: "
// line; once the server is back the program connects again and stays connected.
TEST_F(MirnUiAudio, AKilledServerIsReportedOnceAndTheProgramReconnects) {
    TestUtil::PulseServer server({{"studio", 48000, 2, "Studio"}});
    ASSERT_TRUE(server.started());
    server.useInThisProcess();
    ASSERT_TRUE(startWithProject(streamer_project(), "audio.tproj"));
    const std::string connected = "Audio system connected to PulseAudio";
    ASSERT_TRUE(wait_for([&] { return count_in_log(log_text(data_), connected) == 1; }, 30)) << log_text(data_);
    server.kill();
    const std::string lost = "Audio system backend disconnected: ";
    ASSERT_TRUE(wait_for([&] { return count_in_log(log_text(data_), lost) >= 1; }, 30)) << log_text(data_);
    std::this_thread::sleep_for(3s);  // tries without a server in between
    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(wait_for([&] { return count_in_log(log_text(data_), connected) == 2; }, 30)) << log_text(data_);
    std::this_thread::sleep_for(3s);
    const std::string log = log_text(data_);
    EXPECT_EQ(count_in_log(log, lost), 1) << log;
    EXPECT_EQ(count_in_log(log, connected), 2) << log;
    EXPECT_EQ(count_in_log(log, "Failed to initialize audio system"), 0) << log;
    EXPECT_EQ(terminate(), 0);
}

// The server stops (it accepts connections and answers nothing) and throws the station out (its
// connection ends at the relay in front of it), and the station connects again: the station draws
// on meanwhile (its render thread busy, no frame held up), and SIGTERM ends it within the grace
// period, its render loop ended in order.
TEST_F(MirnUiAudio, AServerStoppedAtAReconnectionHoldsNoFrameAndTheStationQuitsInTime) {
    TestUtil::PulseServer server({{"studio", 48000, 2, "Studio"}});
    ASSERT_TRUE(server.started());
    TestUtil::PulseRelay relay(server);
    ASSERT_TRUE(relay.listening());
    relay.useInThisProcess();
    adjustSettings_ = [](Config::MirnSettings& settings) {
        settings.statistics.frame_time_monitor = true;
        settings.statistics.frame_time_monitor_threshold_ms = 250.0f;
    };
    ASSERT_TRUE(startWithProject(streamer_project(), "audio.tproj"));
    ASSERT_TRUE(wait_for([&] { return count_in_log(log_text(data_), "Audio system connected to PulseAudio") == 1; }, 30))
        << log_text(data_);
    server.pause();
    relay.dropConnections();
    ASSERT_TRUE(wait_for([&] { return count_in_log(log_text(data_), "Audio system backend disconnected: ") == 1; }, 30))
        << log_text(data_);
    const size_t from = log_text(data_).size();
    std::this_thread::sleep_for(2500ms);  // attempts come every 2 s: one waits on the server by now
    // A render thread held up by the server uses no CPU at all; one drawing on uses some, however
    // loaded the machine.
    const double cpuBefore = TestUtil::thread_cpu_seconds(proc_.pid, "Mirn Render");
    std::this_thread::sleep_for(4s);
    const double cpuAfter = TestUtil::thread_cpu_seconds(proc_.pid, "Mirn Render");
    EXPECT_GT(cpuAfter - cpuBefore, 0.0) << "the render thread stood still while the server was stopped";
    const Timer quitting;
    EXPECT_EQ(terminate(), 0);
    const double quitSeconds = quitting.elapsed();
    EXPECT_LT(quitSeconds, 5.0);
    server.resume();
    const std::string log = log_text(data_);
    EXPECT_EQ(count_in_log(log, "Render loop ended"), 1) << log.substr(from);
    EXPECT_EQ(count_in_log(log, "Audio system connected to PulseAudio"), 1) << log.substr(from);
    const std::vector<double> overruns = TestUtil::frame_overruns_ms(log, from);
    const double longest = overruns.empty() ? 0.0 : *std::max_element(overruns.begin(), overruns.end());
    std::printf("server stopped: %zu frames over 250 ms, longest %.0f ms; SIGTERM ended the station in %.2f s\n",
                overruns.size(), longest, quitSeconds);
    EXPECT_LT(longest, 1000.0) << log.substr(from);
}

// The server dies just as the receiver asks it for its stream (killed through a relay before the
// request reaches it): libsoundio alone would wait for that stream for ever inside the receive
// thread, with the stream's context and its main loop thread. The station sees the loss, the
// thread comes out of the library, the stream opens anew once the server is back, nothing of the
// first try is left (two libpulse main loops: the audio system's and the receiver's), and SIGTERM
// ends it within the grace period, its render loop ended in order.
TEST_F(MirnUiAudio, AServerKilledAsTheReceiversStreamOpensIsRecoveredFromAndTheStationQuitsInTime) {
    TestUtil::PulseServer server({{"studio", 48000, 2, "Studio"}});
    ASSERT_TRUE(server.started());
    TestUtil::PulseRelay relay(server);
    ASSERT_TRUE(relay.listening());
    relay.useInThisProcess();
    std::atomic<bool> armed{true}, killed{false};
    relay.setTrigger([&](uint32_t command) {
        if (command != TestUtil::kPulseCreatePlaybackStream || !armed.exchange(false)) return;
        server.crash();
        killed.store(true);
    });
    Config::ProjectSettings project = streamer_project();
    project.scene_manager.scenes[0].root_entity.children[0].typeData.remote_streamer().realtime_audio_settings
        .auto_start_receiver = true;
    ASSERT_TRUE(startWithProject(project, "audio.tproj"));
    ASSERT_TRUE(wait_for([&] { return killed.load(); }, 60)) << "the receiver never opened its stream\n" << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return count_in_log(log_text(data_), "Audio system backend disconnected: ") >= 1; }, 30))
        << log_text(data_);
    relay.setTrigger(nullptr);
    ASSERT_TRUE(server.restart());
    // The receiver's stream is open again: a stream of the program's on the server's sink.
    auto programStreams = [&] {
        std::string inputs;
        return server.pactl({"list", "sink-inputs"}, &inputs) ? count_in_log(inputs, "application.name = \"Mirn\"") : 0;
    };
    const Timer back;
    EXPECT_TRUE(wait_for([&] { return programStreams() >= 1; }, 40)) << log_text(data_);
    const double backSeconds = back.elapsed();
    // The station's threads whose names begin with one of `names`, in one look at its threads.
    auto threads = [&](std::initializer_list<std::string_view> names) {
        int n = 0;
        for (const auto& [thread, comm] : TestUtil::process_threads(proc_.pid)) {
            n += std::any_of(names.begin(), names.end(), [&](std::string_view name) { return comm.rfind(name, 0) == 0; });
        }
        return n;
    };
    // One receive thread and two libpulse main loops (the output's renames itself "Audio output"
    // as it plays), and never more for two seconds (a thread left in the library would be one
    // more of each whenever the new receiver runs). Both names are counted in one look: a look
    // for each counted the output's loop twice when its rename fell between the two (three loops
    // seen, and two listed a moment later).
    auto loops = [&] { return threads({"threaded-ml", "Audio output"}); };
    EXPECT_TRUE(wait_for([&] { return threads({"Realtime Audio"}) == 1 && loops() == 2; }, 20))
        << threads({"Realtime Audio"}) << " receive threads, " << loops() << " libpulse main loops\n"
        << TestUtil::station_evidence(data_, proc_.output);
    // The station's threads by name, with the time of day, when one more was seen: the evidence.
    auto threadList = [&] {
        std::map<std::string, int> names;
        for (const auto& [thread, comm] : TestUtil::process_threads(proc_.pid)) names[comm] += 1;
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        char at[32];
        std::snprintf(at, sizeof at, "%.3f", std::fmod(now, 86400.0));
        std::string text = std::string("at ") + at + " s of the UTC day (the log's times):";
        for (const auto& [name, count] : names) text += " " + name + " x" + std::to_string(count) + ";";
        return text;
    };
    int mostReceivers = 0, mostLoops = 0;
    std::string seenMore;
    const Timer holding;
    while (holding.elapsed() < 2.0) {
        const int receivers = threads({"Realtime Audio"}), now = loops();
        if ((receivers > 1 || now > 2) && seenMore.empty()) seenMore = threadList();
        mostReceivers = std::max(mostReceivers, receivers);
        mostLoops = std::max(mostLoops, now);
        std::this_thread::sleep_for(50ms);  // samples, over a stretch of time that is itself the check
    }
    EXPECT_EQ(mostReceivers, 1) << seenMore << "\n" << log_text(data_);
    EXPECT_EQ(mostLoops, 2) << seenMore << "\n" << log_text(data_);
    const Timer quitting;
    EXPECT_EQ(terminate(), 0);
    std::printf("the stream open again %.1f s after the server came back; SIGTERM ended the station in %.2f s\n",
                backSeconds, quitting.elapsed());
    EXPECT_LT(quitting.elapsed(), 5.0);
    EXPECT_EQ(count_in_log(log_text(data_), "Render loop ended"), 1) << log_text(data_);
}

}  // namespace
}  // namespace Mirn
