// Projects that the Halvo service sends, opened by the real mirn_ui without holding its frames.
// The fake Halvo service (a process of its own) accepts the station's control request and then
// sends the vehicle's project: the largest the download admits (a valid project followed by
// 200 MiB of blanks, one small zstd frame), a project text that does not parse, and a large one
// that the station is reading when a small one follows. The station's frame-time monitor is set to one second and the
// driver test plug-in logs the frames once a second: while a project is decoded, written out,
// read and parsed, no frame takes a second; the project then opens (its remote streamer stands in
// the scene); one that does not parse is logged with the plug-in that asked and the open project
// goes on; of two, the newer one opens and the older never does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "halvo_operator_program.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_plugin/project/project.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/support/peer_requests.h"
#include "services/plugin_manager/plugin_options.h"
#include "utils/file.h"
#include "utils/uuid.h"

namespace Mirn {
// A namespace of its own: a unity build puts other tests' helpers of the same names beside these.
namespace halvo_download_test {

// Named one by one: a using-directive here would reach the files a unity build puts after this one.
using halvo_shared::ControlVehicleByNameRequest;
using halvo_shared::ProjectData;
using halvo_shared::ProjectResponse;
using halvo_shared::ServerMessage;
using halvo_shared::Value;
using TestUtil::log_text;
using TestUtil::wait_for;

constexpr const char* kOverrun = "Frame time monitor overrun";

// The driver's frame windows after `from` in the log: "Halvo driver: <n> frames in <ms> ms,
// longest <ms> ms, most CPU <ms> ms".
struct FrameWindows {
    int count = 0;
    int frames = 0;
    double longestMs = 0.0;
    double mostCpuMs = 0.0;
};
FrameWindows frame_windows(const std::string& log, size_t from, size_t to = std::string::npos) {
    FrameWindows out;
    const std::string marker = "Halvo driver: ";
    for (size_t at = log.find(marker, from); at != std::string::npos && at < to; at = log.find(marker, at + 1)) {
        int frames = 0;
        double ms = 0.0, longest = 0.0, cpu = 0.0;
        if (std::sscanf(log.c_str() + at + marker.size(), "%d frames in %lf ms, longest %lf ms, most CPU %lf ms", &frames,
                        &ms, &longest, &cpu) == 4) {
            out.count += 1;
            out.frames += frames;
            out.longestMs = std::max(out.longestMs, longest);
            out.mostCpuMs = std::max(out.mostCpuMs, cpu);
        }
    }
    return out;
}

size_t count_of(const std::string& text, const std::string& what, size_t from = 0) {
    size_t n = 0;
    for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) n += 1;
    return n;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HalvoProjectDownload : public TestUtil::HalvoOperatorProgram {
protected:
    // The station with the driver's project, its frame-time monitor at one second, signed in and
    // asking for the vehicle; its frames counted for a few seconds.
    void startStation() {
        ASSERT_TRUE(peer_.ok());
        peer_.command("control accept 1");  // the vehicle has a project at the service
        ASSERT_NO_FATAL_FAILURE(prepareOperatorProgram(peer_.address(), true));
        Option<Config::MirnSettings> settings = Config::MirnSettings::New::load(conf().c_str());
        ASSERT_TRUE(settings.hasValue());
        settings.value.statistics.frame_time_monitor = true;
        settings.value.statistics.frame_time_monitor_threshold_ms = 1000.0f;
        ASSERT_TRUE(settings.value.save(conf().c_str(), true));
        const std::string path = root_ + "/station.tproj";
        ASSERT_TRUE(loggingDriverProject(std::nullopt).save(path.c_str(), false));
        ASSERT_TRUE(startOnOwnDisplay({path})) << "Xvfb could not be started";
        ASSERT_TRUE(wait_for([&] { return !halvo_test::sent_of<ControlVehicleByNameRequest>(peer_).empty(); }, 90))
            << log_text(data_);
        ASSERT_TRUE(wait_for([&] { return frame_windows(log_text(data_), 0).count >= 3; }, 60)) << log_text(data_);
    }
    // The driver's project with its frame log, and a remote streamer of that id when given.
    static Config::ProjectSettings loggingDriverProject(const std::optional<Uuid>& streamer) {
        Config::ProjectSettings project = driverProject(streamer);
        project.scene_manager.scenes[0].root_entity.children[0].typeData.plugin_entity().options.push_back(
            TestUtil::text_option("frame_log", "1"));
        return project;
    }
    // That project's text followed by `paddingMiB` MiB of blanks, sent as the service's project
    // for the vehicle: one zstd frame (level 3, as an upload writes it).
    void sendProject(const Uuid& streamer, size_t paddingMiB, const std::string& text = "") {
        ProjectData data;
        ASSERT_NO_FATAL_FAILURE(compressProject(streamer, paddingMiB, text, data));
        send(std::move(data));
    }
    void send(ProjectData data) {
        halvo_test::send_message(peer_, ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(std::move(data))}));
    }
    void compressProject(const Uuid& streamer, size_t paddingMiB, const std::string& text, ProjectData& data) {
        halvo_plugin::Project record;
        record.remoteStreamer = streamer.toString();
        if (text.empty()) {
            ASSERT_TRUE(loggingDriverProject(streamer).saveToMemory(&record.project, false));
        } else {
            record.project = text;
        }
        record.project.append(paddingMiB << 20, ' ');
        std::string compressed, error;
        ASSERT_TRUE(halvo_plugin::compress_project(halvo_plugin::project_json(record), 3, compressed, &error)) << error;
        ASSERT_LT(compressed.size(), 64u << 10);
        data.data.data.assign(compressed.begin(), compressed.end());
    }
    static std::string openedLine(const Uuid& streamer) { return "Halvo driver: Zeta is a Remote Streamer " + streamer.toString(); }
    // Where the log holds the new project's first frame window, after its open at `opened`. (The
    // fake service sends nothing on the session's links: the station ends the session as silent
    // once its links are set up, and closes the project it opened for it, an empty one that draws
    // once a second. Frames are judged up to here.)
    static size_t firstWindowAfter(const std::string& log, size_t opened) {
        const size_t at = log.find(" frames in ", opened);
        return at == std::string::npos ? std::string::npos : log.find('\n', at);
    }
    std::string downloadedFile() const { return root_ + "/run/mirn_halvo/halvo_client/project.tproj"; }

    halvo_test::FakeHalvoPeer peer_;
};

// The largest project the download admits: decoded, written, read and parsed while the station
// draws on; it opens once it is read.
TEST_F(HalvoProjectDownload, TheLargestProjectOpensWithoutHoldingAFrame) {
    ASSERT_NO_FATAL_FAILURE(startStation());
    Uuid streamer;
    ASSERT_TRUE(Uuid::parse("5e2b7c41-8d3a-4f6e-9b1c-0a7d2e4f6b8c", &streamer));
    ProjectData data;
    ASSERT_NO_FATAL_FAILURE(compressProject(streamer, 200, "", data));
    const size_t from = log_text(data_).size();
    const auto sentAt = std::chrono::steady_clock::now();
    send(std::move(data));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(openedLine(streamer), from) != std::string::npos; }, 240))
        << log_text(data_).substr(from);
    const double openedAfter = seconds_since(sentAt);
    // The new project's driver counts its first frames.
    ASSERT_TRUE(wait_for([&] {
        const std::string log = log_text(data_);
        return firstWindowAfter(log, log.find(openedLine(streamer), from)) != std::string::npos;
    }, 60)) << log_text(data_).substr(from);

    const std::string log = log_text(data_);
    const size_t opened = log.find(openedLine(streamer), from);
    const size_t judged = firstWindowAfter(log, opened);
    const FrameWindows whileLoading = frame_windows(log, from, opened);
    const FrameWindows swapped = frame_windows(log, opened, judged);
    const bool busy = TestUtil::machine_busy();
    std::printf("[ figures  ] 200 MiB project: opened after %.1f s; %d frames in %d windows while it came, longest %.0f "
                "ms, most CPU %.0f ms; the swap's frames %.0f ms of CPU (the machine %s)\n",
                openedAfter, whileLoading.frames, whileLoading.count, whileLoading.longestMs, whileLoading.mostCpuMs,
                swapped.mostCpuMs, busy ? "busy" : "not busy");
    // Its way through the station: received, decoded (the write starts), written (the host reads
    // it), parsed (the scenes are built).
    for (const char* step : {"ServerMessage::ProjectResponse", "Loading project", "Reading \"", "Loaded 1 scenes"}) {
        const size_t at = log.find(step, from);
        if (at != std::string::npos) std::printf("[ figures  ]   %s\n", log.substr(log.rfind('\n', at) + 1, 24).c_str());
    }
    // No frame of the whole way held the render thread: not while it came, not the one that
    // swapped it in. A parse of the text there would take it for a second and more of CPU time (5
    // to 6 ms a MiB of blanks); the swap's own work is some 45 ms, which a load of 86 on four cores
    // stretched to a frame of 1.06 s. So the render thread's CPU time in a frame is held to half a
    // second, and no frame takes a second where the machine is not busy.
    EXPECT_GT(whileLoading.frames, 0) << log.substr(from);
    EXPECT_LT(whileLoading.mostCpuMs, 500.0) << log.substr(from);
    EXPECT_GT(swapped.count, 0) << log.substr(from);
    EXPECT_LT(swapped.mostCpuMs, 500.0) << log.substr(from);
    if (!busy) {
        EXPECT_EQ(count_of(log.substr(0, judged), kOverrun, from), 0u) << log.substr(from);
        EXPECT_LT(whileLoading.longestMs, 1000.0) << log.substr(from);
        EXPECT_LT(swapped.longestMs, 1000.0) << log.substr(from);
    }
    EXPECT_GT(std::filesystem::file_size(downloadedFile()), size_t{200} << 20);
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos);
    ASSERT_EQ(terminate(), 0);
}

// A project text that does not parse: the host says so, naming the file and the plug-in that
// asked, and the open project goes on drawing.
TEST_F(HalvoProjectDownload, AProjectThatDoesNotParseIsLoggedWithItsSourceAndTheOpenProjectStays) {
    ASSERT_NO_FATAL_FAILURE(startStation());
    Uuid streamer;
    ASSERT_TRUE(Uuid::parse("6f3c8d52-9e4b-4a7f-8c2d-1b8e3f5a7c9d", &streamer));
    const size_t from = log_text(data_).size();
    ASSERT_NO_FATAL_FAILURE(sendProject(streamer, 20, "config : { fog_start : ; };\n"));
    const std::string refused = "Failed to load project \"" + downloadedFile() + "\" asked for by plug-in \"";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(refused, from) != std::string::npos; }, 120))
        << log_text(data_).substr(from);
    std::string log = log_text(data_);
    const size_t at = log.find(refused, from);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("; the open project stays"), std::string::npos) << line;
    EXPECT_NE(log.find(downloadedFile() + ":1 syntax error", from), std::string::npos) << log.substr(from);

    // The driver of the open project goes on counting frames.
    ASSERT_TRUE(wait_for([&] { return frame_windows(log_text(data_), at).count >= 3; }, 60)) << log_text(data_).substr(at);
    log = log_text(data_);
    // As above: the render thread's CPU in a frame always, the frames' wall time where the
    // machine is not busy.
    EXPECT_LT(frame_windows(log, from).mostCpuMs, 500.0) << log.substr(from);
    if (!TestUtil::machine_busy()) {
        EXPECT_LT(frame_windows(log, from).longestMs, 1000.0) << log.substr(from);
        EXPECT_EQ(count_of(log, kOverrun, from), 0u) << log.substr(from);
    }
    EXPECT_EQ(log.find(openedLine(streamer)), std::string::npos);
    EXPECT_EQ(count_of(log, "Loaded 1 scenes from the project", from), 0u) << log.substr(from);
    ASSERT_EQ(terminate(), 0);
}

// A large project, written out and being read by the station, followed by a small one: the small
// one opens, the large one never does.
TEST_F(HalvoProjectDownload, ANewerProjectSupersedesOneStillOnItsWay) {
    ASSERT_NO_FATAL_FAILURE(startStation());
    Uuid large, small;
    ASSERT_TRUE(Uuid::parse("7a4d9e63-af5c-4b80-9d3e-2c9f4a6b8dae", &large));
    ASSERT_TRUE(Uuid::parse("8b5eaf74-b06d-4c91-8e4f-3dab5b7c9ebf", &small));
    ProjectData smallData;
    ASSERT_NO_FATAL_FAILURE(compressProject(small, 0, "", smallData));
    const size_t from = log_text(data_).size();
    ASSERT_NO_FATAL_FAILURE(sendProject(large, 250));  // the most the cap admits: the longest parse
    // Written whole into the download folder: the station is asked to open it and reads it now
    // (its parse takes seconds).
    ASSERT_TRUE(wait_for([&] {
        std::error_code ec;
        return std::filesystem::file_size(downloadedFile(), ec) > (size_t{200} << 20) && !ec;
    }, 120)) << log_text(data_).substr(from);
    send(std::move(smallData));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(openedLine(small), from) != std::string::npos; }, 240))
        << log_text(data_).substr(from);
    // Long enough for the large one to have come through every step had it not been dropped.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find(openedLine(large), from), std::string::npos) << log.substr(from);
    // Only the small one was swapped in (the close of the silent session's project says nothing).
    EXPECT_EQ(count_of(log, "Loaded 1 scenes from the project", from), 1u) << log.substr(from);
    const size_t judged = firstWindowAfter(log, log.find(openedLine(small), from));
    EXPECT_LT(frame_windows(log, from, judged).mostCpuMs, 500.0) << log.substr(from);
    if (!TestUtil::machine_busy()) {
        EXPECT_EQ(count_of(log.substr(0, judged), kOverrun, from), 0u) << log.substr(from);
    }
    EXPECT_LT(std::filesystem::file_size(downloadedFile()), size_t{1} << 20);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace halvo_download_test
}  // namespace Mirn
