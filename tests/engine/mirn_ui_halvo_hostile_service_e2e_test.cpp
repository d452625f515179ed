// The Halvo operator in the real mirn_ui against a hostile service: a Python TLS service
// (tests/plugins/halvo/support/hostile_halvo_service.py) that authenticates the station, answers
// its heartbeats and then stops reading, with a small receive buffer. Forty vehicles are wanted
// (the driver test plug-in asks for them on "halvo_connect"), so control requests keep coming.
// The station's frames go on (none held, none with the plug-in's work on the render thread), its
// connection panel says "Halvo service not reading", the stalled connection is replaced as a
// silent one would be, and the program ends on SIGTERM within its grace period with its plug-in
// library unloaded. A zstd bomb sent as a
// vehicle's project (a gigabyte of zeros in 40 KB) is refused off the render thread: the frames
// go on, the program's peak memory hardly moves, the log says why and the default project opens.
// A trust anchor that another local user swaps in while the station runs, through a folder left
// open to everyone, is refused, and that user's service never hears the station's ID token.
// The hostile service and the station run in a network
// namespace of the test's own whose TCP send buffers stop at 64 KiB, so that the station's
// requests fill them within seconds, not the minutes the machine's 4 MiB would take.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include <zstd.h>

#include "halvo_operator_program.h"
#include "halvo_overlay_pixels.h"
#include "plugin_sdk/support/child_process.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/support/peer_requests.h"
#include "services/plugin_manager/plugin_options.h"
#include "support/net_pair.h"
#include "support/test_support.h"  // log_line_time

namespace Mirn {
namespace {

// Named one by one: a using-directive here would reach the files a unity build puts after this one.
using halvo_shared::AuthenticationResponse;
using halvo_shared::AuthenticationSuccess;
using halvo_shared::ConnectionType;
using halvo_shared::ConnectionUuid;
using halvo_shared::ControlVehicleByNameRequest;
using halvo_shared::ProjectData;
using halvo_shared::ProjectResponse;
using halvo_shared::ServerMessage;
using halvo_shared::Unit;
using halvo_shared::Value;
using TestUtil::log_text;
using TestUtil::wait_for;

// The Python service as a child process (run through `prefix`, a namespace's "ip netns exec"):
// its lines on its standard output, commands on its input.
class HostileService {
public:
    explicit HostileService(const std::vector<std::string>& prefix) {
        const halvo_test::TestPki& pki = halvo_test::test_pki();
        out_ = TestUtil::make_temp_dir("hostile_halvo") + "/out";
        AuthenticationSuccess success;
        success.session_token.bytes = halvo_test::counting_key(9);
        success.connection_id.connection_id.id = halvo_test::id_of<ConnectionUuid>(0x31);
        success.connection_id.connection_id.connection_type = ConnectionType(Unit<"Operator">{});
        success.connection_id.signature.data = {7, 7, 1};
        success.protocol_version = 6;
        const std::string script = std::string(MIRN_SOURCE_ROOT) + "/tests/plugins/halvo/support/hostile_halvo_service.py";
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(),
                    {"/usr/bin/python3", script, pki.pem("server"), pki.key("server"), pki.authority(),
                     halvo_test::hex_of(ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(success)})),
                     halvo_test::hex_of(ServerMessage(Unit<"Heartbeat">{})),
                     halvo_test::hex_of(ServerMessage(Unit<"AuthenticatedHeartbeat">{}))});
        // posix_spawn takes the program by path.
        const std::string program = argv.front() == "ip" ? "/usr/sbin/ip" : argv.front();
        argv.erase(argv.begin());
        process_ = std::make_unique<Mirn::Test::ChildProcess>(program, argv, out_);
        wait_for([&] { return port() > 0; }, 30);
    }
    int port() const {
        for (const std::string& line : lines())
            if (line.rfind("listening ", 0) == 0) return std::stoi(line.substr(10));
        return 0;
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    void command(const std::string& line) {
        process_->writeLine(line);
        wait_for([&] { return count("command " + line) > 0; }, 20);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(halvo_test::PluginEnv::read(out_));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& line : lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::string text() const { return halvo_test::PluginEnv::read(out_) + halvo_test::PluginEnv::read(out_ + ".err"); }

private:
    std::string out_;
    std::unique_ptr<Mirn::Test::ChildProcess> process_;
};

// The driver's frame log: "Halvo driver: <n> frames in <ms> ms, longest <ms> ms, most CPU <ms> ms",
// in order.
struct FrameSample {
    double fps = 0.0;
    double longestMs = 0.0;
    double mostCpuMs = 0.0;  // the render thread's most CPU time in one frame of the window
    double endS = -1.0;      // the window's end: its log line's own time
};
std::vector<FrameSample> frame_samples(const std::string& log) {
    std::vector<FrameSample> out;
    const std::string marker = "Halvo driver: ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        int frames = 0;
        double ms = 0.0, longest = 0.0, cpu = 0.0;
        if (std::sscanf(log.c_str() + at + marker.size(), "%d frames in %lf ms, longest %lf ms, most CPU %lf ms", &frames, &ms,
                        &longest, &cpu) == 4 &&
            ms > 0.0) {
            const size_t lineStart = log.rfind('\n', at);
            out.push_back({frames * 1000.0 / ms, longest, cpu,
                           TestUtil::log_line_time(log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 32))});
        }
    }
    return out;
}

// The median of the windows' most CPU time of the render thread in one frame.
double median_cpu_ms(const std::vector<FrameSample>& windows) {
    std::vector<double> cpu;
    for (const FrameSample& w : windows) cpu.push_back(w.mostCpuMs);
    std::sort(cpu.begin(), cpu.end());
    return cpu.empty() ? 0.0 : cpu[cpu.size() / 2];
}

// What the plug-in could do to the station's frames through `windows`, judged on the frames
// themselves: no frame of any window took a second (a frame the plug-in holds, waiting on a full
// socket, say), and no frame took the render thread much more CPU time than the frames of the
// windows before the service stopped reading (`baselineCpuMs`, the median window's most): work of
// the plug-in's done on the render thread. The frame rate is no measure here: it follows what else
// the machine runs from one second to the next, on two shared cores by a factor of three.
void expect_frames_went_on(const std::vector<FrameSample>& windows, double baselineCpuMs) {
    std::string cpu;
    for (const FrameSample& w : windows) cpu += " " + std::to_string(static_cast<int>(w.mostCpuMs + 0.5));
    std::printf("[ figures  ] the render thread's most CPU time in a frame: %.0f ms while the service read (the median "
                "window's); after it stopped, each window's:%s\n",
                baselineCpuMs, cpu.c_str());
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(windows[i].longestMs, 1000.0);
        EXPECT_LT(windows[i].mostCpuMs, baselineCpuMs + 30.0) << "while the service read " << baselineCpuMs << " ms; after" << cpu;
    }
}

// Rows of the sidebar (x below 400, below its menu bar) that hold light grey text: the labels.
int light_text_rows(const TestUtil::WindowPixels& w) {
    int rows = 0;
    for (int y = 30; y < w.height; ++y) {
        int light = 0;
        for (int x = 0; x < 390; ++x) {
            const uint8_t* p = w.at(x, y);
            light += p[0] > 150 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12 ? 1 : 0;
        }
        rows += light > 0 ? 1 : 0;
    }
    return rows;
}

// The sidebar's section headers, top to bottom: the middle rows of their orange arrows (x 20-30).
std::vector<int> header_rows(const TestUtil::WindowPixels& w) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 30; y < w.height; ++y) {
        if (TestUtil::count_in(w, 20, y, 31, y + 1, TestUtil::halvo_orange) == 0) continue;
        if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
        else runs.emplace_back(y, y);
    }
    std::vector<int> rows;
    for (const auto& [first, last] : runs) rows.push_back((first + last) / 2);
    return rows;
}

class HalvoHostileService : public TestUtil::HalvoOperatorProgram {
protected:
    bool picture(TestUtil::WindowPixels& out) { return grabWindow(out) && out.width >= 1000 && out.height >= 600; }
    bool click(int x, int y) {
        if (!pointAt(x, y)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a frame sees the pointer there before the press
        return xdotool("mousedown 1 sleep 0.2 mouseup 1");
    }
};

TEST_F(HalvoHostileService, AServiceThatStopsReadingNeverHoldsTheStationsFrames) {
    TestUtil::NetPair net(91);
    if (!net.ok()) GTEST_SKIP() << "needs root for network namespaces";
    ASSERT_TRUE(net.inHostRun("sysctl -w net.ipv4.tcp_wmem='4096 16384 65536'"));
    HostileService service_(net.inHost({}));
    ASSERT_GT(service_.port(), 0) << service_.text();
    ASSERT_NO_FATAL_FAILURE(prepareOperatorProgram(service_.address(), false));
    Config::ProjectSettings project = driverProject(std::nullopt);
    auto& options = project.scene_manager.scenes[0].root_entity.children[0].typeData.plugin_entity().options;
    options.push_back(TestUtil::text_option("more_vehicles", "39"));
    options.push_back(TestUtil::text_option("frame_log", "1"));
    const std::string projectPath = root_ + "/halvo_hostile.tproj";
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    // Started from a thread inside the namespace, the program stays there.
    bool started = false;
    net.onHost([&] { started = startOnOwnDisplay({projectPath}); });
    ASSERT_TRUE(started) << "Xvfb could not be started";

    // Signed in, forty control requests read (and heartbeats answered).
    ASSERT_TRUE(wait_for([&] { return service_.count("frames 1 ") >= 40; }, 90)) << service_.text() << log_text(data_);
    // The window is reached from inside the namespace, as the program reaches its display.
    const auto inside = [&](const std::function<bool()>& step) {
        bool done = false;
        net.onHost([&] { done = step(); });
        return done;
    };
    // The "Halvo Client" header opens its panel: the sixth section from the bottom of the sidebar
    // (Application Settings, Com Channels, Project Settings, Statistics and Inference below it).
    TestUtil::WindowPixels sidebar;
    ASSERT_TRUE(wait_for([&] { return inside([&] { return picture(sidebar); }) && header_rows(sidebar).size() >= 7; }, 30));
    const std::vector<int> headers = header_rows(sidebar);
    ASSERT_TRUE(inside([&] { return click(120, headers[headers.size() - 6]); }));
    // The panel open under its header and settled: more lines of text, the same in two grabs.
    TestUtil::WindowPixels reading;
    int rows = -1, lastRows = -1;
    ASSERT_TRUE(wait_for([&] {
        if (!inside([&] { return picture(reading); })) return false;
        lastRows = std::exchange(rows, light_text_rows(reading));
        return rows >= light_text_rows(sidebar) + 6 && rows == lastRows;
    }, 30)) << light_text_rows(sidebar) << " rows of light text before the click, " << rows << " after";

    // The render thread's CPU time in a frame while the service reads.
    const size_t before = frame_samples(log_text(data_)).size();
    ASSERT_TRUE(wait_for([&] { return frame_samples(log_text(data_)).size() >= before + 6; }, 60)) << log_text(data_);
    std::vector<FrameSample> all = frame_samples(log_text(data_));
    const double baselineCpuMs = median_cpu_ms(std::vector<FrameSample>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));

    // The service stops reading. Its buffers fill, the station says so and, ten seconds later,
    // replaces the connection; the new one stalls again.
    const size_t stallFrom = frame_samples(log_text(data_)).size();
    service_.command("stop-reading");
    const std::string notReading = "Halvo service not reading: nothing written for more than 2 s";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(notReading) != std::string::npos; }, 90))
        << service_.text() << log_text(data_);
    // One more line of text in the sidebar, in a frame of the panel after the log line: the
    // panel's "Halvo service not reading".
    TestUtil::WindowPixels stalled;
    EXPECT_TRUE(wait_for([&] {
        return inside([&] { return picture(stalled); }) && light_text_rows(stalled) >= light_text_rows(reading) + 6;
    }, 30)) << light_text_rows(reading) << " -> " << light_text_rows(stalled);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Resetting Halvo Client: Halvo service not reading") != std::string::npos; },
                         30))
        << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return service_.count("stalled 2") > 0; }, 60)) << service_.text();
    // Three more of the driver's seconds of frames after the second stall.
    const size_t stalledAgain = frame_samples(log_text(data_)).size();
    ASSERT_TRUE(wait_for([&] { return frame_samples(log_text(data_)).size() >= stalledAgain + 3; }, 60)) << log_text(data_);

    all = frame_samples(log_text(data_));
    ASSERT_GT(all.size(), stallFrom + 10);
    expect_frames_went_on(std::vector<FrameSample>(all.begin() + static_cast<std::ptrdiff_t>(stallFrom), all.end()), baselineCpuMs);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    // A request never waits, so nothing is refused for want of room either.
    EXPECT_EQ(log.find("Failed to send Control Request"), std::string::npos) << log;

    // SIGTERM is answered within the grace period, and the plug-in's threads are gone before its
    // library is unloaded.
    ASSERT_EQ(terminate(), 0);
    EXPECT_EQ(log_text(data_).find("halvo_plugin.so left thread after shutdown"), std::string::npos) << log_text(data_);
}

// The program's peak resident memory in KiB (VmHWM), or -1.
long peak_resident_kib(pid_t pid) {
    std::istringstream in(halvo_test::PluginEnv::read("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A gigabyte of zeros in one zstd frame that does not declare its size.
std::vector<uint8_t> zstd_bomb() {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    std::vector<uint8_t> frame;
    const std::string chunk(1 << 20, '\0');
    std::vector<uint8_t> out(ZSTD_CStreamOutSize());
    for (int i = 0; i < 1024; ++i) {
        ZSTD_inBuffer in{chunk.data(), chunk.size(), 0};
        const ZSTD_EndDirective mode = i == 1023 ? ZSTD_e_end : ZSTD_e_continue;
        size_t left = 0;
        do {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            left = ZSTD_compressStream2(cctx, &o, &in, mode);
            frame.insert(frame.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(o.pos));
        } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(cctx);
    return frame;
}

TEST_F(HalvoHostileService, AZstdBombProjectIsRefusedOffTheRenderThread) {
    halvo_test::FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.command("control accept 1");  // the service holds a project for the vehicle
    ASSERT_NO_FATAL_FAILURE(prepareOperatorProgram(peer.address(), true));
    Config::ProjectSettings project = driverProject(std::nullopt);
    project.scene_manager.scenes[0].root_entity.children[0].typeData.plugin_entity().options.push_back(
        TestUtil::text_option("frame_log", "1"));
    const std::string projectPath = root_ + "/halvo_bomb.tproj";
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return !halvo_test::sent_of<ControlVehicleByNameRequest>(peer).empty(); }, 90)) << log_text(data_);

    const size_t before = frame_samples(log_text(data_)).size();
    ASSERT_TRUE(wait_for([&] { return frame_samples(log_text(data_)).size() >= before + 5; }, 60)) << log_text(data_);
    std::vector<FrameSample> all = frame_samples(log_text(data_));
    // The median window's: the driver's first window holds the station's first frames as well.
    const double baselineCpuMs = median_cpu_ms(std::vector<FrameSample>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    const long peakBefore = peak_resident_kib(proc_.pid);
    ASSERT_GT(peakBefore, 0);

    const std::vector<uint8_t> bomb = zstd_bomb();
    ASSERT_LT(bomb.size(), 64u << 10);
    ProjectData data;
    data.data.data = bomb;
    halvo_test::send_message(peer, ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(data)}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Failed to decode project ") != std::string::npos; }, 60)) << log_text(data_);
    EXPECT_NE(log_text(data_).find("Failed to decode project the project holds more than the 268435456 bytes a project may hold"),
              std::string::npos);
    // The default project takes the place of the one refused: its remote streamer joins the session.
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loading project") != std::string::npos; }, 60)) << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // room for the memory the refused project must not take
    EXPECT_LT(peak_resident_kib(proc_.pid) - peakBefore, 64L << 10) << peakBefore << " KiB before";

    // Every frame window from the bomb's arrival to the driver's end (the project was replaced),
    // the last one cut short. The arrival is the station's own: its log reaches the file up to
    // 3 s late, so the windows logged by the time of the send may end after it. The driver's last
    // window is logged as its project goes, before the default project's scenes are loaded: once
    // that line is in the file, so is the window.
    ASSERT_TRUE(wait_for([&] {
        const std::string text = log_text(data_);
        return text.find("Loaded 1 scenes from the project", text.find("Loading project")) != std::string::npos;
    }, 60)) << log_text(data_);
    const std::string log = log_text(data_);
    const size_t arrivalAt = log.find("ServerMessage::ProjectResponse(");
    ASSERT_NE(arrivalAt, std::string::npos) << log;
    const double arrivalS = TestUtil::log_line_time(log.substr(log.rfind('\n', arrivalAt) + 1, 32));
    ASSERT_GT(arrivalS, 0.0) << log;
    std::vector<FrameSample> windows;
    for (const FrameSample& w : frame_samples(log)) {
        if (w.endS > arrivalS) windows.push_back(w);
    }
    ASSERT_FALSE(windows.empty()) << log;
    // The last window, cut short, holds the frame that swapped the default project in, whose own
    // work is judged as a downloaded project's swap is: no frame's CPU time near half a second,
    // and no frame of a second where the machine is not busy.
    EXPECT_LT(windows.back().mostCpuMs, 500.0);
    if (!TestUtil::machine_busy()) {
        EXPECT_LT(windows.back().longestMs, 1000.0);
    }
    windows.pop_back();
    // The render thread's CPU time in a frame, not the frame rate, which follows what else the
    // machine runs: decoding the bomb there would give a frame 40 ms of CPU time and more (256 MiB
    // of zeros out of zstd), where the frames before it take a millisecond or two, on an idle
    // machine and a busy one alike.
    std::string cpu;
    for (const FrameSample& w : windows) cpu += " " + std::to_string(static_cast<int>(w.mostCpuMs + 0.5));
    std::printf("[ figures  ] the render thread's most CPU time in a frame: %.0f ms before the bomb (the median "
                "window's); after it, each window's:%s\n",
                baselineCpuMs, cpu.c_str());
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(windows[i].mostCpuMs, baselineCpuMs + 30.0) << "before the bomb " << baselineCpuMs << " ms; after it" << cpu;
        // A frame that waits (for a lock the decoder holds, say) shows in its time only, which a
        // busy machine stretches as well.
        if (!TestUtil::machine_busy()) {
            EXPECT_LT(windows[i].longestMs, 1000.0);
        }
    }
    EXPECT_EQ(log_text(data_).find("Panic occurred"), std::string::npos);
    ASSERT_EQ(terminate(), 0);
}

// The station's trust anchor refuses a service of another authority. Its credentials' folder is
// then opened to everyone and another local user (nobody) swaps in that authority: the station
// refuses the folder, and once the folder is closed again the other user's anchor; that
// service never gets a frame, the ID token least of all.
TEST_F(HalvoHostileService, AnAnchorSwappedByAnotherUserIsRefusedAndTheTokenNeverLeaves) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    halvo_test::FakeHalvoPeer attacker("other_ca");
    ASSERT_TRUE(attacker.ok());
    ASSERT_NO_FATAL_FAILURE(prepareOperatorProgram(attacker.address(), true));
    ASSERT_TRUE(startOnOwnDisplay({})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("TLS connection failed: ") != std::string::npos; }, 90)) << log_text(data_);

    const std::string dir = data_ + "/mirn/halvo";
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_TRUE(wait_for([&] {
        return log_text(data_).find("No Halvo client configuration: " + dir + " may be changed by other users than its owner (mode 0777)") !=
               std::string::npos;
    }, 60)) << log_text(data_);
    ASSERT_TRUE(halvo_test::PluginEnv::swap_anchor_as_other_user(dir, halvo_test::test_pki().dir + "/b/ca.der"));
    std::this_thread::sleep_for(std::chrono::seconds(6));  // a retry with the folder still open (the plug-in tries every 5 s and logs each reason once)
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(wait_for([&] {
        return log_text(data_).find("No Halvo client configuration: " + dir + "/trust_anchor.der belongs to another user (uid 65534)") !=
               std::string::npos;
    }, 60)) << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(6));  // a retry or more, none of which may reach the other authority's service
    EXPECT_EQ(attacker.count("frame "), 0u);
    EXPECT_EQ(attacker.count("handshake "), 0u);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
