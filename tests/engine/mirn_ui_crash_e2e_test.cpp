// Crash reports in the running station: mirn_ui on an X server of the test's own starts the real
// mirn_crash_handler_server beside it, sends it two crash-information records (the second with
// the OpenGL texts that glxinfo reads from the same display) and a keep-alive each second, and
// its end ends the server: at once for a normal end or a kill, 5 to 6 s after the last
// keep-alive for a stopped station. A crash is dumped, uploaded to a real HTTPS server and shown
// in the server's box, which xdotool closes; an outside reader (minidump_stackwalk) reads the
// dump. A hostile neighbour on the channel (any process of the user may connect) neither ends,
// delays nor steers the station's crash reports. Without the server program, or with one that
// never listens, the station says why on standard error and in its log, and runs without crash
// reports; a server that goes away later is named once in the log.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash_handler_server/capture_server.h"
#include "crash_handler_server/channel.h"
#include "crash_handler_server/server_process.h"
#include "generated_settings/mirn_settings.h"
#include "mirn_ui_process.h"
#include "support/process_descriptors.h"
#include "support/test_support.h"
#include "utils/timer.h"
#include "utils/version.h"

namespace Mirn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestUtil::MirnUi;
using TestUtil::read_text;
using TestUtil::process_ended;
using TestUtil::wait_for;
using CrashServerTest::flood_rounds;
using CrashServerTest::FloodRound;
using CrashServerTest::lines_of;
using CrashServerTest::lines_with;

// The crash server (a child of the station, reaped here since the station is gone) ends on its
// own and with status 0.
void expect_ended_with_status_zero(pid_t server) {
    EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
    int status = -1;
    EXPECT_EQ(::waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::vector<std::string> command_line(pid_t pid) {
    const std::string raw = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        const size_t end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// The child of `parent` that runs mirn_crash_handler_server; -1 when there is none.
pid_t server_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::string stat = read_text("/proc/" + name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) != 2 || ppid != parent) continue;
        const std::vector<std::string> args = command_line(pid);
        if (!args.empty() && fs::path(args[0]).filename() == "mirn_crash_handler_server") return pid;
    }
    return -1;
}


// What the server logged of the station's messages (its app records at trace level).
struct ServerView {
    std::vector<nlohmann::json> records;
    std::vector<double> keepalives;
};

ServerView server_view(const std::string& output) {
    static const std::string kRecord = " [DEBUG] (mirn_crash_handler_server::app::app.cpp) Crash information: ";
    static const std::string kKeepalive = " [TRACE] (mirn_crash_handler_server::app::app.cpp) Keep-alive";
    ServerView view;
    for (const std::string& line : lines_of(output)) {
        const size_t record = line.find(kRecord);
        if (record != std::string::npos) {
            view.records.push_back(nlohmann::json::parse(line.substr(record + kRecord.size()), nullptr, false));
        }
        if (line.ends_with(kKeepalive)) view.keepalives.push_back(TestUtil::log_line_time(line));
    }
    return view;
}

// glxinfo's texts on `display` (the same Mesa driver the station gets).
std::map<std::string, std::string> glxinfo(const std::string& display) {
    std::map<std::string, std::string> texts;
    FILE* pipe = ::popen(("DISPLAY=" + display + " glxinfo -B 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return texts;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t colon = text.find(": ");
        if (colon != std::string::npos) texts[text.substr(0, colon)] = text.substr(colon + 2);
    }
    ::pclose(pipe);
    return texts;
}

// A neighbour on the station's crash channel, as any process of the user may be one: it sends a
// crash record with a hostile name, then trickles a 400-byte message a byte every 0.9 s, and
// connects again whenever the server drops it.
class Trickler {
public:
    explicit Trickler(std::string socket) : socket_(std::move(socket)), thread_([this] { run(); }) {}
    ~Trickler() {
        stop_ = true;
        thread_.join();
    }
    int connections() const { return connections_; }

private:
    static std::string header(uint32_t kind, uint32_t length) {
        std::string out(8, '\0');
        for (int i = 0; i < 4; ++i) {
            out[i] = char(kind >> (8 * i));
            out[4 + i] = char(length >> (8 * i));
        }
        return out;
    }
    void run() {
        const std::string record = R"({"application_name":"../victim","git_hash":"../../xx","build_time":"",)"
                                   R"("graphics_vendor":"","graphics_renderer":"","graphics_version":"",)"
                                   R"("crashed_outside_mirn":false,"crashed_in":"unknown","hostname":"unknown"})";
        const std::string trickle = header(304, 400) + std::string(400, 'k');
        while (!stop_) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socket_.data(), std::min(socket_.size(), sizeof address.sun_path - 1));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                std::this_thread::sleep_for(100ms);
                continue;
            }
            ++connections_;
            const std::string first = header(404, uint32_t(record.size())) + record;
            bool open = ::send(fd, first.data(), first.size(), MSG_NOSIGNAL) == ssize_t(first.size());
            for (size_t i = 0; open && !stop_ && i < trickle.size(); ++i) {
                open = ::send(fd, &trickle[i], 1, MSG_NOSIGNAL) == 1;
                for (int wait = 0; wait < 9 && !stop_; ++wait) std::this_thread::sleep_for(100ms);
            }
            ::close(fd);
        }
    }
    std::string socket_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// What `folder` holds, every entry below it with its contents.
std::map<std::string, std::string> contents_of(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        found[entry.path().string()] = entry.is_regular_file() ? read_text(entry.path().string()) : "<folder>";
    }
    return found;
}

// When the process whose /proc/<pid>/stat line is `stat` was made, on the wall clock (to its
// 10 ms ticks); -1 when the line does not say.
double process_made_wall_s(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n != 22) continue;
        timespec boot{}, wall{};
        clock_gettime(CLOCK_BOOTTIME, &boot);
        clock_gettime(CLOCK_REALTIME, &wall);
        const double madeSinceBoot = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
        const double bootS = boot.tv_sec + boot.tv_nsec / 1e9, wallS = wall.tv_sec + wall.tv_nsec / 1e9;
        return wallS - (bootS - madeSinceBoot);
    }
    return -1.0;
}

class MirnUiCrashReports : public MirnUi {
protected:
    void SetUp() override {
        MirnUi::SetUp();
        // The server's own records of what it receives.
        spawnOptions_.env = {"MIRN_CRASH_LOG=info,mirn_crash_handler_server::app=trace"};
    }
    void TearDown() override {
        MirnUi::TearDown();
        if (coresLimited_) ::setrlimit(RLIMIT_CORE, &cores_);
        if (subreaper_) {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        }
    }
    // Servers whose station has gone come to this process, which can then read their status.
    void becomeSubreaper() { subreaper_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }
    // No core files of the stations started from here (a crash under test writes a dump, not a
    // core); the limit comes back at the test's end.
    bool withoutCoreFiles() {
        if (!coresLimited_) ::getrlimit(RLIMIT_CORE, &cores_);
        const rlimit noCore{0, cores_.rlim_max};
        coresLimited_ = ::setrlimit(RLIMIT_CORE, &noCore) == 0;
        return coresLimited_;
    }
    // The test plug-in `name` (test_plugin_library) in a plug-in folder of the station's settings,
    // as `file`.
    bool withPlugin(const std::string& name, const std::string& file) {
        const std::string plugins = root_ + "/plugins";
        fs::create_directories(plugins);
        std::error_code error;
        fs::copy_file(TestUtil::test_plugin_library(name), plugins + "/" + file, error);
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins + "/";
        fs::create_directories(data_ + "/mirn");
        return !error && settings.save(conf().c_str(), false);
    }
    // A folder with a copy of the station (a hard link where the file system allows) and
    // nothing else; the copy's path.
    std::string stationAlone() {
        const std::string folder = root_ + "/bin";
        fs::create_directories(folder);
        const std::string copy = folder + "/mirn_ui";
        std::error_code ec;
        fs::create_hard_link(TestUtil::station_program(), copy, ec);
        if (ec) fs::copy_file(TestUtil::station_program(), copy, ec);
        EXPECT_FALSE(ec) << ec.message();
        return copy;
    }
    // The station on a display of its own the first time (`first` is then made false), on the
    // same display with a fresh standard output each time after.
    void startOnItsDisplay(bool& first) {
        if (first) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            fs::remove(proc_.output);
            start({}, "", ownDisplay_->display());
        }
        first = false;
    }
    std::string output() const { return read_text(proc_.output); }
    bool running() { return TestUtil::wait_exit(proc_.pid, 0.1) == -1; }
    // A station on its own display with the faulting test plug-in `name` (as `file`), which
    // faults once faultTrigger() exists; `server` is its crash server, once it has taken records.
    void startWithFaultPlugin(const std::string& name, const std::string& file, pid_t& server) {
        ASSERT_TRUE(withoutCoreFiles());
        becomeSubreaper();
        ASSERT_TRUE(withPlugin(name, file));
        spawnOptions_.env.push_back("MIRN_TEST_FAULT_WHEN=" + faultTrigger());
        ASSERT_TRUE(startOnOwnDisplay({}));
        ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
        server = server_of(proc_.pid);
        ASSERT_GT(server, 0);
    }
    // The plug-in's fault (which ends the station with `signal`), its dump, the box closed, and
    // the station's and server's ends; `station` is the pid the station had.
    void faultAndCloseTheBox(pid_t server, pid_t& station, int signal = SIGSEGV) {
        std::ofstream(faultTrigger()) << "now";
        ASSERT_TRUE(wait_for([this] { return output().find("Wrote minidump to disk\n") != std::string::npos; }, 60))
            << "no dump of the fault\n"
            << output();
        EXPECT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 60).empty()) << output();
        EXPECT_TRUE(TestUtil::press_return_until_closed(ownDisplay_->display(), "Unrecoverable error", 30));
        EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 60), 128 + signal);
        station = proc_.pid;
        proc_.pid = -1;
        EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
        int status = -1;
        EXPECT_EQ(::waitpid(server, &status, 0), server);
    }
    std::string faultTrigger() const { return root_ + "/fault_now"; }
    bool subreaper_ = false;
    bool coresLimited_ = false;
    rlimit cores_{};
};

TEST_F(MirnUiCrashReports, TheStationStartsTheServerFeedsItAndANormalEndEndsIt) {
    ASSERT_TRUE(startOnOwnDisplay({}));
    const Timer sinceStart;
    // The second record follows the engine's creation.
    ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
    const pid_t server = server_of(proc_.pid);
    ASSERT_GT(server, 0) << output();

    // Exactly two arguments: the socket (a version-4 UUID in the private socket folder) and the
    // application's name.
    const std::vector<std::string> args = command_line(server);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], "MirnVR");
    const fs::path socket(args[1]);
    EXPECT_TRUE(std::regex_match(socket.filename().string(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << socket;
    const fs::path folder = fs::path(TestUtil::station_folder(data_, "XDG_RUNTIME_DIR")) / "mirn";
    EXPECT_EQ(socket.parent_path(), folder);
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Well past the server's 5 s without a message: the keep-alives hold it.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, 8.0 - sinceStart.elapsed())));
    EXPECT_FALSE(process_ended(server));

    const ServerView view = server_view(output());
    ASSERT_EQ(view.records.size(), 2u) << output();
    for (const nlohmann::json& record : view.records) {
        ASSERT_TRUE(record.is_object()) << output();
        EXPECT_EQ(record["application_name"], "MirnVR");
        EXPECT_EQ(record["git_hash"], kGitHash);
        EXPECT_TRUE(std::regex_match(record["git_hash"].get<std::string>(), std::regex("[0-9a-f]{40}")));
        EXPECT_EQ(record["build_time"], kBuildTime);
        EXPECT_TRUE(std::regex_match(record["build_time"].get<std::string>(),
                                     std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9], [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")));
        EXPECT_EQ(record["crashed_outside_mirn"], false);
        EXPECT_EQ(record["crashed_in"], "unknown");
        EXPECT_EQ(record["hostname"], "unknown");
    }
    // The first before the graphics start-up, the second with its texts.
    EXPECT_EQ(view.records[0]["graphics_vendor"], "");
    EXPECT_EQ(view.records[0]["graphics_renderer"], "");
    EXPECT_EQ(view.records[0]["graphics_version"], "");
    std::map<std::string, std::string> gl = glxinfo(ownDisplay_->display());
    ASSERT_TRUE(gl.count("OpenGL renderer string")) << "glxinfo gave nothing";
    EXPECT_EQ(view.records[1]["graphics_vendor"], gl.at("OpenGL vendor string"));
    EXPECT_EQ(view.records[1]["graphics_renderer"], gl.at("OpenGL renderer string"));
    EXPECT_NE(gl.at("OpenGL renderer string").find("llvmpipe"), std::string::npos);
    const std::string version = view.records[1]["graphics_version"];
    EXPECT_TRUE(version == gl["OpenGL core profile version string"] || version == gl["OpenGL version string"]) << version;

    // A keep-alive each second (a loaded machine may stretch a gap, never shorten it much).
    ASSERT_GE(view.keepalives.size(), 5u) << output();
    for (size_t i = 1; i < view.keepalives.size(); ++i) {
        const double gap = view.keepalives[i] - view.keepalives[i - 1];
        EXPECT_GT(gap, 0.8) << i;
        EXPECT_LT(gap, 3.0) << i;
    }

    // A normal end: the server goes at once and takes its socket with it.
    ASSERT_EQ(terminate(), 0);
    const Timer sinceEnd;
    EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 10));
    EXPECT_LT(sinceEnd.elapsed(), 3.0);
    EXPECT_TRUE(wait_for([&socket] { return !fs::exists(socket); }, 5));
    EXPECT_EQ(output().find("[ERROR]"), std::string::npos) << output();
}

TEST_F(MirnUiCrashReports, AKilledStationEndsTheServerAtOnceAStoppedOneFiveToSixSecondsAfterItsLastKeepalive) {
    becomeSubreaper();
    ASSERT_TRUE(subreaper_);
    struct Case {
        int signal;
        // Seconds to the server's end: from the station's end when it is killed (the server
        // sees the station go once its files close, which a saturated machine can hold back for
        // seconds after the signal), from the signal when it is stopped.
        double atLeast, atMost;
    };
    // Stopped: the last keep-alive came up to 1 s before the stop; generous above for CI.
    const Case cases[] = {{SIGKILL, 0.0, 3.0}, {SIGSTOP, 4.0, 10.0}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        if (first) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            fs::remove(proc_.output);  // the earlier run's output must not answer for this one
            start({}, "", ownDisplay_->display());
        }
        first = false;
        pid_t server = -1;
        ASSERT_TRUE(wait_for([&] { return (server = server_of(proc_.pid)) > 0; }, 60)) << output();
        ASSERT_TRUE(wait_for([this] { return !server_view(output()).keepalives.empty(); }, 60)) << output();
        signal(c.signal);
        const Timer sinceSignal;
        double stationEnded = 0.0;
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(wait_for([this] { return process_ended(proc_.pid); }, 60));
            stationEnded = sinceSignal.elapsed();
        }
        EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
        const double took = sinceSignal.elapsed() - stationEnded;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost) << "the station ended " << stationEnded << " s after the signal";
        signal(SIGKILL);
        TestUtil::wait_exit(proc_.pid, 30);
        proc_.pid = -1;
        // The server, now this process's child, ended normally.
        int status = -1;
        const Timer reaping;
        while (::waitpid(server, &status, WNOHANG) != server && reaping.elapsed() < 10) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A crash of the running station (a signal from outside, as a watchdog or an operator would send
// it) goes through the hook to the server, which writes the dump, names it after the station's
// build, uploads it, shows the crash message in its box and answers only when the box is closed;
// the station then ends with its signal.
TEST_F(MirnUiCrashReports, ACrashedStationIsDumpedUploadedAndShownAndEndsWithItsSignalWhenTheBoxCloses) {
    ASSERT_TRUE(CrashServerTest::pki().ok);
    CrashServerTest::CaptureServer capture("200");
    spawnOptions_.env.push_back("MIRN_CRASH_SERVER_MINIDUMP_URL=" + capture.url());
    spawnOptions_.env.push_back("MIRN_CRASH_SERVER_CA_FILE=" + CrashServerTest::pki().ca);
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    struct Case {
        int signal;
        const char* code;    // in the server's request line
        const char* reason;  // in the report: a signal sent from outside
    };
    const Case cases[] = {{SIGSEGV, "0x0000000b", "SIGSEGV /SI_USER"}, {SIGABRT, "0x40000015", "SIGABRT /SI_USER"}};
    const std::string dumps = data_ + "/mirn/crashes";
    int uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        if (uploads == 0) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            fs::remove(proc_.output);
            fs::remove_all(dumps);
            start({}, "", ownDisplay_->display());
        }
        ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
        const pid_t server = server_of(proc_.pid);
        ASSERT_GT(server, 0);
        const pid_t station = proc_.pid;
        signal(c.signal);

        // The box on the station's display, after the upload; the station waits meanwhile.
        const std::string display = ownDisplay_->display();
        EXPECT_FALSE(TestUtil::wait_for_window(display, "Unrecoverable error", 60).empty()) << output();
        EXPECT_EQ(capture.requests(), uploads + 1);
        EXPECT_FALSE(process_ended(station));
        EXPECT_TRUE(TestUtil::press_return_until_closed(display, "Unrecoverable error", 30));
        EXPECT_EQ(TestUtil::wait_exit(station, 60), 128 + c.signal);
        proc_.pid = -1;
        expect_ended_with_status_zero(server);

        const std::string text = output();
        const std::regex request(" \\[INFO\\] \\(mirn_crash_handler_server::app::app\\.cpp\\) Dump request from process " +
                                 std::to_string(station) + ": thread [0-9]+, exception code " + c.code +
                                 ", crash record at 0x0000[0-9a-f]{12}\n");
        EXPECT_TRUE(std::regex_search(text, request)) << text;
        EXPECT_NE(text.find("Minidump file path: " + dumps + "/MirnVR_" + std::string(kGitHash, 7) + "_20"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" [INFO] (mirn_crash_handler_server::app::app.cpp) Wrote minidump to disk\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("MirnVR has crashed due to an unrecoverable error.\n\nCrash reason:  " +
                            std::string(c.reason) + "\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(std::regex_search(text, std::regex("\nThread [0-9]+ [^\n]* \\(crashed\\)\n 0  "))) << text;
        EXPECT_EQ(text.find("[ERROR] (mirn_crash_handler_server"), std::string::npos) << text;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dumps)) files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].extension(), ".dmp");
        const std::string dump = read_text(files[0].string());
        EXPECT_EQ(dump.substr(0, 4), "MDMP");

        // The upload: this dump, and the station's graphics texts from its second record.
        ASSERT_EQ(capture.requests(), ++uploads);
        const std::vector<CrashServerTest::Part> parts =
            CrashServerTest::split_form(capture.head(uploads), capture.body(uploads));
        ASSERT_GE(parts.size(), 2u);
        EXPECT_EQ(parts[1].content, dump);
        const nlohmann::json event = nlohmann::json::parse(parts[0].content, nullptr, false);
        ASSERT_TRUE(event.is_object()) << parts[0].content;
        EXPECT_NE(event["tags"]["graphics_renderer"].get<std::string>().find("llvmpipe"), std::string::npos)
            << parts[0].content;
        EXPECT_NE(event["tags"]["crashed_in"], "unknown") << parts[0].content;
    }
}

// A neighbour trickles on the station's crash channel and sends it a record with a hostile name,
// for longer than the server's 5 s without a keep-alive: crash reporting goes on. Then the
// station crashes, by a signal from outside or by a fault of its own (a plug-in's thread writes
// at address 0): the server hears of it within half a second of the crash as the station saw it
// (the signal, or the faulting thread's own time stamp), and the dump is written under the
// station's own name in
// the crash folder, and the folder beside it stays as it was. minidump_stackwalk reads the dump:
// the same crash reason, and mirn_ui as the main module.
TEST_F(MirnUiCrashReports, AHostileNeighbourNeitherEndsNorDelaysNorSteersTheStationsCrashReport) {
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    ASSERT_TRUE(withPlugin("test_fault_later", "libfault_later.so"));
    // Beside the crash folder: a folder of 20 entries, one of them a folder with files.
    const std::string victim = data_ + "/mirn/victim";
    fs::create_directories(victim + "/inner");
    for (int i = 0; i < 19; ++i) std::ofstream(victim + "/file_" + std::to_string(i)) << "keep " << i;
    for (int i = 0; i < 3; ++i) std::ofstream(victim + "/inner/x_" + std::to_string(i)) << "keep inner " << i;
    const std::map<std::string, std::string> victimBefore = contents_of(victim);
    const std::string trigger = root_ + "/fault_now";
    spawnOptions_.env.push_back("MIRN_TEST_FAULT_WHEN=" + trigger);

    struct Case {
        const char* how;
        const char* reason;
        const char* walkerReason;  // minidump_stackwalk names no SI_USER: it writes the code
    };
    const Case cases[] = {{"signal", "SIGSEGV /SI_USER", "SIGSEGV /0x00000000"},
                          {"fault", "SIGSEGV /SEGV_MAPERR", "SIGSEGV /SEGV_MAPERR"}};
    const std::string dumps = data_ + "/mirn/crashes";
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove(trigger);
        fs::remove(trigger + ".faulted");
        if (first) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            fs::remove(proc_.output);
            fs::remove_all(dumps);
            start({}, "", ownDisplay_->display());
        }
        first = false;
        ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
        const pid_t server = server_of(proc_.pid);
        ASSERT_GT(server, 0);
        const std::vector<std::string> args = command_line(server);
        ASSERT_EQ(args.size(), 3u);

        // Longer than the server's 5 s without a keep-alive, and several of its 1 s deadlines.
        size_t keepalives = 0;
        {
            Trickler neighbour(args[1]);
            std::this_thread::sleep_for(8s);
            keepalives = server_view(output()).keepalives.size();
            EXPECT_FALSE(process_ended(server)) << output();
            EXPECT_GE(neighbour.connections(), 2) << "the server never dropped the trickling client";
            // The crash comes while the neighbour still trickles. Its time is the station's: the
            // signal's, sent from here, or the one the faulting thread wrote just before its
            // fault (the trigger's poll and the scheduler's delay in waking that thread are not
            // the crash handler's).
            const auto asked = std::chrono::system_clock::now();
            const bool bySignal = std::string(c.how) == "signal";
            if (bySignal) {
                signal(SIGSEGV);
            } else {
                std::ofstream(trigger) << "now";
            }
            ASSERT_TRUE(wait_for([this] { return output().find("Wrote minidump to disk\n") != std::string::npos; }, 60))
                << output();
            double written = -1, requested = -1;
            for (const std::string& line : lines_of(output())) {
                if (line.ends_with(" Wrote minidump to disk")) written = TestUtil::log_line_time(line);
                if (line.find(") Dump request from process ") != std::string::npos) requested = TestUtil::log_line_time(line);
            }
            const double askedTime = std::chrono::duration<double>(asked.time_since_epoch()).count();
            const std::string faulted = read_text(trigger + ".faulted");
            ASSERT_TRUE(bySignal || !faulted.empty()) << "the plug-in's thread wrote no time before its fault\n" << output();
            const double crashTime = bySignal ? askedTime : std::stod(faulted);
            // A server that served the neighbour's trickle in line with the station would hear of
            // the crash only at that client's 1 s deadline. Counted to the server's own time stamp
            // of the request (in milliseconds): the dump that follows is the server's own work,
            // whose time a loaded machine stretches (1.3 s at a load of 111, 0.2 s when idle; its
            // speed is measured in bench/crash_server_bench.cpp).
            const double heard = requested - crashTime;
            EXPECT_GE(heard, -0.001);
            EXPECT_LT(heard, 0.5) << "the server heard of the crash " << heard << " s after it\n" << output();
            EXPECT_GE(written, requested);
            std::printf("[ crash ] %s: the server heard of the crash %.3f s after it and wrote the dump %.2f s later (%.2f s "
                        "after the test asked for the crash)\n",
                        c.how, heard, written - requested, written - askedTime);
            EXPECT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 60).empty()) << output();
            EXPECT_TRUE(TestUtil::press_return_until_closed(ownDisplay_->display(), "Unrecoverable error", 30));
        }
        EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 60), 128 + SIGSEGV);
        proc_.pid = -1;
        EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
        int status = -1;
        EXPECT_EQ(::waitpid(server, &status, 0), server);

        const std::string text = output();
        // The keep-alives went on while the neighbour trickled; its messages were not heard.
        EXPECT_GE(keepalives, 7u) << text;
        EXPECT_EQ(text.find("Crash reporting has stopped"), std::string::npos) << text;
        const std::string ignored = "Ignoring the messages of process " + std::to_string(::getpid()) + " ";
        const size_t once = text.find(ignored);
        EXPECT_NE(once, std::string::npos) << text;
        EXPECT_EQ(text.find(ignored, once + 1), std::string::npos) << text;
        EXPECT_NE(text.find("dropping a client whose message stayed incomplete"), std::string::npos) << text;
        EXPECT_NE(text.find("MirnVR has crashed due to an unrecoverable error.\n\nCrash reason:  " + std::string(c.reason) +
                            "\n"),
                  std::string::npos)
            << text;
        // The station's own name, in the crash folder; nothing beside it changed.
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dumps)) files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].filename().string().starts_with("MirnVR_" + std::string(kGitHash, 7) + "_20")) << files[0];
        EXPECT_EQ(contents_of(victim), victimBefore);
        for (const auto& entry : fs::directory_iterator(data_ + "/mirn"))
            EXPECT_EQ(entry.path().filename().string().find("victim_"), std::string::npos) << entry.path();

        // An outside reader of the dump.
        if (std::string(MIRN_MINIDUMP_STACKWALK).empty()) {
            ADD_FAILURE() << "minidump_stackwalk of minidump@0.26.0 is not installed (scripts/deps.sh)";
            continue;
        }
        const std::string walked = CrashServerTest::command_output(std::string(MIRN_MINIDUMP_STACKWALK) + " -m '" +
                                                            files[0].string() + "' 2>/dev/null");
        EXPECT_NE(walked.find("\nCrash|" + std::string(c.walkerReason) + "|"), std::string::npos) << walked;
        EXPECT_TRUE(std::regex_search(walked, std::regex("\nModule\\|mirn_ui\\|[^\n]*\\|1\n"))) << walked;
        EXPECT_TRUE(std::regex_search(walked, std::regex("\n[0-9]+\\|0\\|"))) << "no frame of the crashed thread\n" << walked;
    }
}

// A fault on a thread that blocks every signal: a plug-in's thread of libpulse's threaded main loop
// (libsoundio runs one for each sound context of the station) writes at address 0. The kernel ends
// a process whose faulting thread blocks the fault's signal without running any handler, so such a
// crash left no dump, no report and no line; the station keeps the fault signals deliverable on
// every thread, and this one is dumped and shown as any other, the crashed thread libpulse's.
TEST_F(MirnUiCrashReports, AFaultOnAThreadThatBlocksEverySignalIsDumped) {
    pid_t server = 0;
    ASSERT_NO_FATAL_FAILURE(startWithFaultPlugin("test_fault_in_sound_loop", "libfault_in_sound_loop.so", server));
    // libpulse's main loop threads of the station, which block every signal they may.
    std::set<std::string> soundLoops;
    ASSERT_TRUE(wait_for(
        [&] {
            soundLoops.clear();
            std::error_code error;
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(proc_.pid) + "/task", error)) {
                if (TestUtil::read_text(task.path() / "comm").rfind("threaded-ml", 0) == 0)
                    soundLoops.insert(task.path().filename().string());
            }
            return !soundLoops.empty();
        },
        30))
        << "no thread of libpulse's main loop in the station";
    pid_t station = -1;
    ASSERT_NO_FATAL_FAILURE(faultAndCloseTheBox(server, station));

    const std::string text = output();
    EXPECT_NE(text.find("Crash reason:  SIGSEGV /SEGV_MAPERR\n"), std::string::npos) << text;
    std::smatch request;
    ASSERT_TRUE(std::regex_search(text, request,
                                  std::regex("Dump request from process " + std::to_string(station) + ": thread ([0-9]+),")))
        << text;
    EXPECT_EQ(soundLoops.count(request[1].str()), 1u) << "crashed on thread " << request[1] << ", not on libpulse's";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data_ + "/mirn/crashes")) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_text(files[0].string()).substr(0, 4), "MDMP");
}

// The log's file gathers its lines for up to 3 s, and a crash ends the station by its signal,
// past exit(): the crash path writes the gathering out, so the last lines before a crash, the ones
// that say what led to it, are in the file. Here the plug-in's thread logs a line and faults a
// moment later, long before the log's next flush.
TEST_F(MirnUiCrashReports, TheLastLineBeforeACrashIsInTheLogFile) {
    pid_t server = 0;
    ASSERT_NO_FATAL_FAILURE(startWithFaultPlugin("test_fault_later", "libfault_later.so", server));
    pid_t station = -1;
    ASSERT_NO_FATAL_FAILURE(faultAndCloseTheBox(server, station));

    const std::string log = log_text(data_);
    size_t whole = 0;
    for (std::string line : lines_of(log)) {
        if (line.find("The test plug-in faults now") == std::string::npos) continue;
        if (line.ends_with("\r")) line.pop_back();
        ++whole;
        EXPECT_TRUE(line.ends_with(" The test plug-in faults now")) << line;
    }
    EXPECT_EQ(whole, 1u) << "the plug-in's last line before its fault is not in the log file\n"
                         << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

// A plug-in's thread that logs through the host's global table every 5 ms and is never stopped:
// the plug-in interface lets it keep the table for the rest of its life, and the host keeps its
// library mapped past the plug-in manager. An orderly quit stays one: the thread's calls after
// the manager has gone reach a table that is still there (glibc's allocator fills what is freed
// here, so a table freed with the manager would be garbage at once), the station ends with
// status 0, and no dump is written.
TEST_F(MirnUiCrashReports, APluginThreadThatLogsOnAfterTheQuitLeavesItAQuit) {
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    ASSERT_TRUE(withPlugin("test_fault_later", "libfault_later.so"));
    spawnOptions_.env.push_back("MIRN_TEST_FAULT_WHEN=" + faultTrigger());  // never made
    spawnOptions_.env.push_back("MIRN_TEST_LOG_EVERY_MS=5");
    spawnOptions_.env.push_back("MALLOC_PERTURB_=165");
    ASSERT_TRUE(startOnOwnDisplay({}));
    ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
    const pid_t server = server_of(proc_.pid);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Test plug-in line 20") != std::string::npos; }, 30))
        << output();

    EXPECT_EQ(terminate(), 0) << output();
    EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
    const std::string text = output();
    EXPECT_EQ(text.find("Wrote minidump"), std::string::npos) << text;
    std::error_code error;
    EXPECT_TRUE(!fs::exists(data_ + "/mirn/crashes", error) || fs::is_empty(data_ + "/mirn/crashes", error));
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("libfault_later.so left thread after shutdown!"), std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

// A plug-in's fault, its abort and its failed assertion, each with the box closed: the station's
// log file itself (the one a user sends in; a station started from a desktop menu has no standard
// error anyone reads) names the crash, its signal, the plug-in it crashed in (for an abort, the
// one that called into the C library) and the dump's path, holds the assertion's text, and the
// box's report with the crashed thread's first frames.
TEST_F(MirnUiCrashReports, TheLogFileNamesTheCrashTheLibraryAndTheDump) {
    struct Case {
        const char* kind;
        int signal;
        const char* reason;
        const char* library;  // the crash's own
        const char* report;   // the C library's, before its abort
    };
    bool first = true;
    for (const Case& c :
         {Case{"null", SIGSEGV, "SIGSEGV /SEGV_MAPERR", "libfault_later.so", nullptr},
          Case{"abort", SIGABRT, "SIGABRT", "libfault_later.so", nullptr},
          Case{"assert", SIGABRT, "SIGABRT", "libfault_later.so", "Assertion `!\"The test plug-in's assertion\"' failed."}}) {
        SCOPED_TRACE(c.kind);
        pid_t server = 0;
        spawnOptions_.env.push_back(std::string("MIRN_TEST_FAULT_KIND=") + c.kind);
        if (first) {
            ASSERT_NO_FATAL_FAILURE(startWithFaultPlugin("test_fault_later", "libfault_later.so", server));
        } else {
            fs::remove(faultTrigger());
            fs::remove_all(data_ + "/mirn/crashes");
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(data_ + "/mirn", error)) {
                if (entry.path().filename().string().rfind("log_mirnvr_", 0) == 0) fs::remove(entry.path(), error);
            }
            fs::remove(proc_.output);
            start({}, "", ownDisplay_->display());
            ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
            server = server_of(proc_.pid);
            ASSERT_GT(server, 0);
        }
        first = false;
        std::ofstream(faultTrigger()) << "now";
        ASSERT_TRUE(wait_for([this] { return output().find("Wrote minidump to disk\n") != std::string::npos; }, 60))
            << output();
        EXPECT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 60).empty()) << output();
        EXPECT_TRUE(TestUtil::press_return_until_closed(ownDisplay_->display(), "Unrecoverable error", 30));
        EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 60), 128 + c.signal);
        proc_.pid = -1;
        EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
        ::waitpid(server, nullptr, 0);
        std::erase_if(spawnOptions_.env, [](const std::string& entry) { return entry.starts_with("MIRN_TEST_FAULT_KIND="); });

        std::vector<fs::path> dumps;
        for (const auto& entry : fs::directory_iterator(data_ + "/mirn/crashes")) {
            if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
        }
        ASSERT_EQ(dumps.size(), 1u);
        const std::string log = log_text(data_);
        const std::string tail = log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        std::smatch named;
        ASSERT_TRUE(std::regex_search(log, named,
                                      std::regex(" \\[error\\] mirn_crash_handler_server The station crashed \\(" +
                                                 std::string(c.reason) + "[^)]*\\) in ([^;\r\n]*); its dump: " +
                                                 dumps[0].string() + "\r?\n")))
            << tail;
        EXPECT_NE(named[1].str().find(c.library), std::string::npos) << named[1];
        std::printf("[ crash ] %s: crashed in %s\n", c.kind, named[1].str().c_str());
        // The C library's own report (a failed assertion's text) stands before the crash's line;
        // a plain abort() and a fault have none.
        const size_t report = log.find("The C library's report before the abort: ");
        if (c.report != nullptr) {
            EXPECT_NE(report, std::string::npos) << tail;
            EXPECT_NE(log.find(c.report, report), std::string::npos) << tail;
            EXPECT_LT(report, named.position(0)) << tail;
            if (report != std::string::npos) {
                std::printf("[ crash ] %s: %s\n", c.kind, log.substr(report, log.find('\n', report) - report).c_str());
            }
        } else {
            EXPECT_EQ(report, std::string::npos) << tail;
        }
        EXPECT_NE(log.find("mirn_crash_handler_server Crash report: Crash reason:  " + std::string(c.reason)),
                  std::string::npos)
            << tail;
        // The crashed thread's first frames name the plug-in: an abort's begin where its signal
        // came, in the C library's raise, not in a handler that passed the signal on.
        bool framed = false;
        for (const std::string& line : lines_of(log)) {
            framed = framed || (line.find(" Crash report: ") != std::string::npos && line.find(c.library) != std::string::npos);
        }
        EXPECT_TRUE(framed) << tail;
        // The plug-in's last line stands before the crash's.
        EXPECT_LT(log.find("The test plug-in faults now"), named.position(0)) << tail;
    }
}

// The station under a soft limit of 1024 descriptors (as its server then is), and a crash:
//  - while another process of the user holds 1100 connections to the crash channel and pings
//    each every second: the dump is whole (minidump_stackwalk reads the crash from it), the box
//    is shown, the server held 16 of the neighbour's connections and wrote at most two lines
//    about the rest;
//  - with a crash folder that cannot be made: no dump and no box, and the station's log says
//    that its crash could not be saved, with the server's reason.
// Either way the station ends with its signal.
TEST_F(MirnUiCrashReports, ACrashUnderANeighboursFloodIsSavedAndOneThatCannotBeIsSaidSo) {
    ASSERT_TRUE(CrashServerTest::pki().ok);
    CrashServerTest::CaptureServer capture("200");
    spawnOptions_.env.push_back("MIRN_CRASH_SERVER_MINIDUMP_URL=" + capture.url());
    spawnOptions_.env.push_back("MIRN_CRASH_SERVER_CA_FILE=" + CrashServerTest::pki().ca);
    rlimit cores{}, files{};
    ::getrlimit(RLIMIT_CORE, &cores);
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlimit noCore{0, cores.rlim_max};
    const rlimit fewFiles{std::min<rlim_t>(1024, files.rlim_max), files.rlim_max};
    // For the station started from here, and its server.
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &fewFiles), 0);
    struct Restore {
        rlimit cores, files;
        ~Restore() {
            ::setrlimit(RLIMIT_CORE, &cores);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    } restore{cores, files};
    becomeSubreaper();
    struct Case {
        const char* what;
        bool flood;  // else the crash folder is a file
    };
    const Case cases[] = {{"a neighbour's 1100 connections", true}, {"a crash folder that cannot be made", false}};
    const std::string dumps = data_ + "/mirn/crashes";
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dumps);
        if (!c.flood) {
            fs::create_directories(fs::path(dumps).parent_path());
            std::ofstream(dumps) << "a file where the folder would be";
        }
        ASSERT_NO_FATAL_FAILURE(startOnItsDisplay(first));
        // A keep-alive after the second record: the crash path has the log's file by then.
        ASSERT_TRUE(wait_for([this] {
            const std::string text = output();
            const size_t second = text.find("Crash information: ", text.find("Crash information: ") + 1);
            return second != std::string::npos && text.find(") Keep-alive\n", second) != std::string::npos;
        }, 60)) << output();
        const pid_t server = server_of(proc_.pid);
        ASSERT_GT(server, 0);
        const std::vector<std::string> args = command_line(server);
        ASSERT_EQ(args.size(), 3u);
        EXPECT_TRUE(std::regex_search(read_text("/proc/" + std::to_string(server) + "/limits"),
                                      std::regex("\nMax open files +1024 ")));
        const pid_t station = proc_.pid;
        size_t mostAnswered = 0;
        {
            std::unique_ptr<CrashServerTest::ChildProcess> neighbour;
            const std::string floodOut = root_ + "/flood.out";
            if (c.flood) {
                neighbour = std::make_unique<CrashServerTest::ChildProcess>(
                    MIRN_CRASH_TEST_CHILD, std::vector<std::string>{"flood", args[1], "1100"}, floodOut, "");
                EXPECT_TRUE(wait_for([&] { return flood_rounds(read_text(floodOut)).size() >= 5; }, 60))
                    << read_text(floodOut);
                for (const FloodRound& r : flood_rounds(read_text(floodOut))) mostAnswered = std::max(mostAnswered, r.answered);
            }
            signal(SIGSEGV);
            if (c.flood) {
                EXPECT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 60).empty())
                    << output();
                EXPECT_TRUE(TestUtil::press_return_until_closed(ownDisplay_->display(), "Unrecoverable error", 30));
            }
            EXPECT_EQ(TestUtil::wait_exit(station, 60), 128 + SIGSEGV);
            proc_.pid = -1;
        }
        expect_ended_with_status_zero(server);

        const std::string text = output();
        const std::string log = TestUtil::log_text(data_);
        const std::string unsaved = "The crash of this program (SIGSEGV, signal 11) could not be saved (no dump, no report): ";
        if (c.flood) {
            EXPECT_EQ(mostAnswered, CrashServer::kMaxOtherClients);
            EXPECT_EQ(log.find(unsaved), std::string::npos) << log;
            const size_t refusals = lines_with(text, "refused") + lines_with(text, "failed to accept");
            EXPECT_LE(refusals, 2u) << text;
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(dumps)) files.push_back(entry.path());
            ASSERT_EQ(files.size(), 1u);
            const size_t size = fs::file_size(files[0]);
            std::printf("[ crash ] %s: a dump of %zu bytes, %zu lines about refused connections\n", c.what, size,
                        refusals);
            if (std::string(MIRN_MINIDUMP_STACKWALK).empty()) {
                ADD_FAILURE() << "minidump_stackwalk of minidump@0.26.0 is not installed (scripts/deps.sh)";
                continue;
            }
            const std::string walked = CrashServerTest::command_output(std::string(MIRN_MINIDUMP_STACKWALK) + " -m '" +
                                                                       files[0].string() + "' 2>/dev/null");
            EXPECT_NE(walked.find("\nCrash|SIGSEGV /0x00000000|"), std::string::npos) << walked;
            EXPECT_TRUE(std::regex_search(walked, std::regex("\nModule\\|mirn_ui\\|[^\n]*\\|1\n"))) << walked;
        } else {
            const std::string reason = "failed to capture minidump: cannot create " + dumps + ": not a folder";
            // (The log reader reads the log's line breaks as "\n".)
            EXPECT_NE(log.find("[error] src/crash_client/crash_client on_crash() " + unsaved + reason + "\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(text.find(unsaved + reason), std::string::npos) << text;
            EXPECT_TRUE(fs::is_regular_file(dumps));
            EXPECT_EQ(capture.requests(), 1);  // only the first case's upload
        }
    }
}

TEST_F(MirnUiCrashReports, WithoutTheServerProgramTheStationSaysSoAndRuns) {
    spawnOptions_.binary = stationAlone();
    ASSERT_TRUE(startOnOwnDisplay({}));
    const std::string expected = "Failed to spawn crash handler: " + std::string(std::strerror(ENOENT)) + " (" + root_ +
                                 "/bin/mirn_crash_handler_server)\n";
    EXPECT_NE(output().find(expected), std::string::npos) << output();
    EXPECT_EQ(server_of(proc_.pid), -1);
    // And in the log, once it exists.
    EXPECT_TRUE(wait_for([&] { return TestUtil::log_text(data_).find("This station runs without crash reporting (" +
                                                                         expected.substr(0, expected.size() - 1) + ")") !=
                                         std::string::npos; }, 60))
        << TestUtil::log_text(data_);
    std::this_thread::sleep_for(2s);  // it runs on a while without crash reporting
    EXPECT_TRUE(running());
    EXPECT_EQ(terminate(), 0);
}

// Without crash reporting (no server program beside the station) a crash still keeps the lines
// that led up to it: the plug-in's thread logs every 5 ms, then its last line, then faults,
// aborts or fails an assertion. The log's file holds every line, the last one too, the
// assertion's text, and the station ends by the signal.
TEST_F(MirnUiCrashReports, WithoutCrashReportingACrashStillKeepsItsLastLines) {
    ASSERT_TRUE(withoutCoreFiles());
    ASSERT_TRUE(withPlugin("test_fault_later", "libfault_later.so"));
    spawnOptions_.binary = stationAlone();
    // The plug-in probe beside it, so that the plug-in loads: only the server is missing.
    std::error_code linked;
    fs::create_hard_link(MIRN_PLUGIN_PROBE, root_ + "/bin/plugin_probe", linked);
    if (linked) fs::copy_file(MIRN_PLUGIN_PROBE, root_ + "/bin/plugin_probe", linked);
    ASSERT_FALSE(linked) << linked.message();
    spawnOptions_.env.push_back("MIRN_TEST_FAULT_WHEN=" + faultTrigger());
    spawnOptions_.env.push_back("MIRN_TEST_LOG_EVERY_MS=5");
    struct Case {
        const char* kind;
        int signal;
    };
    bool first = true;
    for (const Case& c : {Case{"null", SIGSEGV}, Case{"abort", SIGABRT}, Case{"assert", SIGABRT}}) {
        SCOPED_TRACE(c.kind);
        fs::remove(faultTrigger());
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data_ + "/mirn", error)) {
            if (entry.path().filename().string().rfind("log_mirnvr_", 0) == 0) fs::remove(entry.path(), error);
        }
        spawnOptions_.env.push_back(std::string("MIRN_TEST_FAULT_KIND=") + c.kind);
        if (first) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            start({}, "", ownDisplay_->display());
        }
        first = false;
        ASSERT_TRUE(wait_for([this] { return log_text(data_).find("This station runs without crash reporting") !=
                                             std::string::npos; }, 60))
            << output();
        ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Test plug-in line 100") != std::string::npos; }, 30))
            << output();
        std::ofstream(faultTrigger()) << "now";
        EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 60), 128 + c.signal) << output();
        proc_.pid = -1;
        const std::string log = log_text(data_);
        std::vector<long> numbers;
        for (const std::string& line : lines_of(log)) {
            const size_t at = line.find(" Test plug-in line ");
            if (at != std::string::npos) numbers.push_back(std::stol(line.substr(at + 19)));
        }
        ASSERT_FALSE(numbers.empty());
        for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], long(i + 1)) << "a line is missing";
        EXPECT_NE(log.find(" The test plug-in faults now"), std::string::npos)
            << "the last lines before the crash are lost; the file ends with\n"
            << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        // No dump, but the file names the crash and its signal, after the lines that led to it.
        const std::string crashed = "The station crashed (SIG" + std::string(sigabbrev_np(c.signal)) + ", signal " +
                                    std::to_string(c.signal) + ") without crash reporting: no dump and no report are made";
        const size_t at = log.find(crashed);
        EXPECT_NE(at, std::string::npos) << "the file does not name the crash; it ends with\n"
                                         << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        if (at != std::string::npos) {
            EXPECT_GT(at, log.find(" The test plug-in faults now")) << log.substr(at > 2000 ? at - 2000 : 0);
        }
        const size_t report = log.find("The C library's report before the abort: ");
        if (c.kind == std::string("assert")) {
            EXPECT_NE(log.find("Assertion `!\"The test plug-in's assertion\"' failed.", report), std::string::npos)
                << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
            EXPECT_LT(report, at);
        } else {
            EXPECT_EQ(report, std::string::npos);
        }
        spawnOptions_.env.pop_back();
    }
}

// A busy log (a plug-in's thread logs a line every 5 ms, about 10 KB/s, as a lossy link or the
// debug level gives) and a SIGKILL at a random moment, 10 times: the log's file holds the lines
// up to at most 0.5 s before the kill, which is what an out-of-memory kill or the kill of a
// stuck station leaves to explain it.
TEST_F(MirnUiCrashReports, ABusyLogLosesAtMostHalfASecondToASigkill) {
    ASSERT_TRUE(withPlugin("test_fault_later", "libfault_later.so"));
    spawnOptions_.env.push_back("MIRN_TEST_FAULT_WHEN=" + faultTrigger());  // never made
    spawnOptions_.env.push_back("MIRN_TEST_LOG_EVERY_MS=5");
    std::srand(unsigned(::getpid()));
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data_ + "/mirn", error)) {
            if (entry.path().filename().string().rfind("log_mirnvr_", 0) == 0) fs::remove(entry.path(), error);
        }
        if (run == 0) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            start({}, "", ownDisplay_->display());
        }
        ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Test plug-in line 50") != std::string::npos; }, 60))
            << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + std::rand() % 1200));
        const double killed =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        ASSERT_TRUE(signal(SIGKILL));
        EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 30), 128 + SIGKILL);
        proc_.pid = -1;
        double last = -1;
        for (const std::string& line : lines_of(log_text(data_))) {
            if (line.find(" Test plug-in line ") != std::string::npos) last = TestUtil::log_line_time(line);
        }
        ASSERT_GT(last, 0);
        std::printf("[ kill ] run %d: the log's last line came %.3f s before the kill\n", run, killed - last);
        EXPECT_LE(killed - last, 0.5);
    }
}

// The machine's clock crosses midnight under a running station, and a crash comes in the first
// moments of the new day, before the log's first block of that day is due. libfaketime (of
// scripts/deps.sh) moves the wall clock of the station and of what it starts (its crash server,
// the box) by one offset, the same for each of them; the steady clock, which paces the frames
// and times the waits, stays real, and so do this process and the X server. The zone lies east
// of UTC, so that the day of a file (local) is not the day of its lines' times (UTC). Every line
// dated before midnight is in the old day's file, every one after it in the new day's (the
// plug-in's last lines, the crash path's line of the failed assertion, the crash server's naming
// of the crash), and the plug-in's numbered lines run on across the two files without a gap.
TEST_F(MirnUiCrashReports, ACrashJustAfterMidnightLeavesTheNewDaysLinesInTheNewDaysFile) {
    if (std::string(MIRN_LIBFAKETIME).empty()) GTEST_FAIL() << "libfaketime is not installed (scripts/deps.sh)";
    // The midnight that ends February 2030 in UTC+1 (a POSIX zone: no zone file needed), far from
    // the machine's own day.
    std::tm day{};
    day.tm_year = 2030 - 1900;
    day.tm_mon = 1;
    day.tm_mday = 28;
    day.tm_hour = 23;
    const double midnight = double(timegm(&day));
    const auto wall_now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    ASSERT_TRUE(withPlugin("test_fault_later", "libfault_later.so"));
    spawnOptions_.env.push_back("MIRN_TEST_FAULT_WHEN=" + faultTrigger());
    spawnOptions_.env.push_back("MIRN_TEST_LOG_EVERY_MS=10");
    // A failed assertion: the crash path's own line of it comes at once, not only the server's.
    spawnOptions_.env.push_back("MIRN_TEST_FAULT_KIND=assert");
    spawnOptions_.env.push_back("TZ=MRN-1");
    spawnOptions_.env.push_back(std::string("LD_PRELOAD=") + MIRN_LIBFAKETIME);
    spawnOptions_.env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    const std::string oldDay = data_ + "/mirn/log_mirnvr_2030-02-28.txt";
    const std::string newDay = data_ + "/mirn/log_mirnvr_2030-03-01.txt";
    // The station is up (its plug-in logs, its server holds both records) before the new day; a
    // start too slow for its lead is ended and made again with a longer one.
    double realMidnight = 0;
    bool ready = false, first = true;
    for (const double lead : {6.0, 15.0, 40.0}) {
        const long offset = std::lround(midnight - (wall_now() + lead));
        realMidnight = midnight - double(offset);
        std::erase_if(spawnOptions_.env, [](const std::string& entry) { return entry.starts_with("FAKETIME="); });
        spawnOptions_.env.push_back("FAKETIME=" + std::string(offset >= 0 ? "+" : "") + std::to_string(offset));
        fs::remove(oldDay);
        fs::remove(newDay);
        ASSERT_NO_FATAL_FAILURE(startOnItsDisplay(first));
        ready = wait_for([&] {
            return wall_now() < realMidnight - 1.0 && read_text(oldDay).find(" Test plug-in line ") != std::string::npos &&
                   server_view(output()).records.size() >= 2;
        }, std::max(0.0, realMidnight - 1.0 - wall_now()));
        ready = ready && wall_now() < realMidnight - 0.5;
        if (ready) break;
        std::printf("[ midnight ] the station took longer than its lead of %.0f s to start\n", lead);
        EXPECT_EQ(terminate(), 0);
    }
    ASSERT_TRUE(ready) << output();
    const pid_t server = server_of(proc_.pid);
    ASSERT_GT(server, 0);
    // The fault 60 ms into the new day, long before its first block of lines is due.
    std::this_thread::sleep_for(std::chrono::duration<double>(realMidnight + 0.06 - wall_now()));
    pid_t station = -1;
    ASSERT_NO_FATAL_FAILURE(faultAndCloseTheBox(server, station, SIGABRT));
    std::printf("[ midnight ] the fault came %.3f s into the new day\n",
                std::stod(read_text(faultTrigger() + ".faulted")) - midnight);

    const std::string before = read_text(oldDay), after = read_text(newDay);
    const std::string tails = "the old day's file ends with\n" + before.substr(before.size() > 1500 ? before.size() - 1500 : 0) +
                              "\nthe new day's file holds\n" + after.substr(0, 3000);
    std::vector<long> numbers;
    size_t dated = 0;
    for (const auto& [text, newOne] : {std::pair{&before, false}, std::pair{&after, true}}) {
        for (const std::string& line : lines_of(*text)) {
            const double time = TestUtil::log_line_time(line);
            if (time < 0) continue;
            ++dated;
            EXPECT_EQ(time >= midnight, newOne) << line << "\n" << tails;
            const size_t at = line.find(" Test plug-in line ");
            if (at != std::string::npos) numbers.push_back(std::stol(line.substr(at + 19)));
        }
    }
    EXPECT_GT(dated, 0u);
    ASSERT_FALSE(numbers.empty());
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], long(i + 1)) << "a line is missing\n" << tails;
    EXPECT_NE(after.find(" The test plug-in faults now"), std::string::npos) << tails;
    EXPECT_NE(after.find(" The C library's report before the abort: "), std::string::npos) << tails;
    EXPECT_NE(after.find(" mirn_crash_handler_server The station crashed (SIGABRT"), std::string::npos) << tails;
}

// The server goes away under a running station: its next keep-alive fails, the station says
// once, in its log, that crash reporting has stopped, reaps the server and starts a new one, which
// gets the crash information again.
TEST_F(MirnUiCrashReports, AServerThatGoesAwayIsNamedOnceInTheLog) {
    becomeSubreaper();
    ASSERT_TRUE(startOnOwnDisplay({}));
    ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
    const pid_t server = server_of(proc_.pid);
    ASSERT_GT(server, 0);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    const std::string warning = "Crash reporting has stopped: the crash handler server is gone";
    EXPECT_TRUE(wait_for([&] { return TestUtil::log_text(data_).find(warning) != std::string::npos; }, 30))
        << TestUtil::log_text(data_);
    std::this_thread::sleep_for(3s);  // more keep-alive seconds: no second line
    const std::string log = TestUtil::log_text(data_);
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << log;
    // The station reaped the server that went and started another, which has the crash
    // information; it runs until the station's end.
    EXPECT_NE(log.find("Crash reporting is back: a new crash handler server"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(server))) << "the server that went is left unreaped";
    const pid_t renewed = server_of(proc_.pid);
    EXPECT_GT(renewed, 0);
    EXPECT_NE(renewed, server);
    EXPECT_EQ(server_view(output()).records.size(), 3u) << output();
    EXPECT_TRUE(running());
    EXPECT_EQ(terminate(), 0);
}

// A server that dies right after each start (a stand-in runs the real one and kills it after a
// second) is not started again at every keep-alive: after the first server went, the station's
// starts come at least 2, 4, 8, 16 s after the one before, as after starts that fail. Each one
// that died is reaped at once, not left a zombie while the next start waits.
TEST_F(MirnUiCrashReports, AServerThatDiesRightAfterEachStartIsStartedAgainLessAndLessOftenAndReapedAtOnce) {
    becomeSubreaper();
    const std::string station = stationAlone();
    const std::string folder = fs::path(station).parent_path();
    // The real server in a folder of its own, under its own name.
    const std::string real = folder + "/real/mirn_crash_handler_server";
    fs::create_directories(folder + "/real");
    std::error_code ec;
    fs::create_hard_link(MIRN_CRASH_HANDLER_SERVER, real, ec);
    if (ec) fs::copy_file(MIRN_CRASH_HANDLER_SERVER, real, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Each start says when the station made it (its /proc record: the spawn, not the shell's start,
    // which a loaded machine delays). The first server runs as the real one does; the others die
    // a second after their start.
    {
        std::ofstream script(folder + "/mirn_crash_handler_server");
        script << "#!/bin/sh\nhere=$(dirname \"$0\")\ncat /proc/$$/stat >> \"$here/starts\"\n"
                  "if [ ! -e \"$here/first\" ]; then : > \"$here/first\"; exec \"$here/real/mirn_crash_handler_server\" \"$@\"; fi\n"
                  "exec timeout -s KILL 1 \"$here/real/mirn_crash_handler_server\" \"$@\"\n";
    }
    fs::permissions(folder + "/mirn_crash_handler_server", fs::perms::owner_all);
    spawnOptions_.binary = station;
    ASSERT_TRUE(startOnOwnDisplay({}));
    ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
    const TestUtil::ProcessHandle first(server_of(proc_.pid));
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(first.signal(SIGKILL));
    // Starts at about 1, 3, 7, 15 and 31 s after the kill: five in 33 s, where one each second or
    // two made more than ten. Meanwhile the zombies the station leaves: one that is seen for 5 s
    // waited for a start (3, 7, 15 s), where the next keep-alive second collects it.
    std::map<pid_t, std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> zombies;
    for (const auto end = std::chrono::steady_clock::now() + 33s; std::chrono::steady_clock::now() < end;) {
        const auto now = std::chrono::steady_clock::now();
        for (pid_t zombie : TestUtil::zombie_children_of(proc_.pid)) zombies.try_emplace(zombie, now, now).first->second.second = now;
        std::this_thread::sleep_for(100ms);
    }
    for (const auto& [zombie, seen] : zombies) {
        EXPECT_LT(seen.second - seen.first, 5s) << "the ended server's process " << zombie << " stayed unreaped for "
                                                << std::chrono::duration<double>(seen.second - seen.first).count()
                                                << " s";
    }
    std::vector<double> starts;
    for (const std::string& line : lines_of(read_text(folder + "/starts"))) starts.push_back(process_made_wall_s(line));
    ASSERT_GE(starts.size(), 3u) << output();
    starts.erase(starts.begin());  // the first server's
    std::printf("new servers started at");
    for (double at : starts) std::printf(" %.2f", at - starts[0]);
    std::printf(" s\n");
    EXPECT_LE(starts.size(), 5u) << TestUtil::log_text(data_);
    double pause = 2.0;
    for (size_t n = 1; n < starts.size(); ++n, pause *= 2) {
        // The records count 10 ms ticks.
        EXPECT_GE(starts[n] - starts[n - 1], pause - 0.02) << "start " << n << "\n" << TestUtil::log_text(data_);
    }
    EXPECT_GE(TestUtil::count_of(TestUtil::log_text(data_), "Crash reporting is back"), 1u) << TestUtil::log_text(data_);
    EXPECT_TRUE(running());
    EXPECT_EQ(terminate(), 0);
}

// A station that stands still for 10 s (SIGSTOP, as a debugger's stop or a swap storm holds it)
// outlives its server, which ends itself 5 to 6 s after the last keep-alive. Continued, the
// station reaps it, starts a new one, sends it the crash information and says that crash
// reporting is back; a crash right after, on any thread (a fault signal sent to the process, or
// to one of its threads), is dumped and shown by the new server.
TEST_F(MirnUiCrashReports, AfterAStandStillOfTenSecondsACrashOnAnyThreadIsStillDumped) {
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    struct Case {
        const char* what;
        bool toOneThread;  // else to the process
        const char* threadName;  // the thread's own name, or null for one of libpulse's (or another)
    };
    // The keep-alive thread renews the server when its own send fails; one that crashed itself
    // cannot, and the crash path asks the renewal thread instead.
    const Case cases[] = {{"the process", false, nullptr},
                          {"one of its threads", true, nullptr},
                          {"the keep-alive thread", true, "Crash Handler Keepalive"}};
    spawnOptions_.ownProcessGroup = true;  // stopped: no SIGHUP when the runner's other tests end
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (first) {
            ASSERT_TRUE(startOnOwnDisplay({}));
        } else {
            fs::remove(proc_.output);
            fs::remove_all(data_ + "/mirn/crashes");
            start({}, "", ownDisplay_->display());
        }
        first = false;
        ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
        const pid_t station = proc_.pid;
        const pid_t server = server_of(station);
        ASSERT_GT(server, 0);
        // The thread the fault goes to, where it goes to one: one of libpulse's main loops (or
        // another that is neither the main thread nor the keep-alive's, which starts the new server).
        pid_t target = station;
        if (c.toOneThread) {
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(station) + "/task")) {
                const pid_t tid = std::stoi(task.path().filename().string());
                const std::string name = read_text(task.path() / "comm");
                if (c.threadName) {
                    // (/proc shows a thread's name cut to 15 characters.)
                    if (name.rfind(std::string(c.threadName).substr(0, 15), 0) == 0) target = tid;
                    continue;
                }
                if (tid == station || name.rfind("Crash Handler", 0) == 0) continue;
                if (target == station || name.rfind("threaded-ml", 0) == 0) target = tid;
            }
            ASSERT_NE(target, station) << "no such thread";
        }
        signal(SIGSTOP);
        const Timer sinceStop;
        // The server ends itself while the station stands still (a zombie of the station's).
        EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 30));
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, 10.0 - sinceStop.elapsed())));
        signal(SIGCONT);
        if (c.toOneThread) {
            ::syscall(SYS_tgkill, station, target, SIGSEGV);
        } else {
            signal(SIGSEGV);
        }
        EXPECT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 90).empty()) << output();
        EXPECT_TRUE(TestUtil::press_return_until_closed(ownDisplay_->display(), "Unrecoverable error", 30));
        EXPECT_EQ(TestUtil::wait_exit(station, 60), 128 + SIGSEGV);
        proc_.pid = -1;
        const std::string text = output(), log = TestUtil::log_text(data_);
        EXPECT_NE(text.find("Wrote minidump to disk\n"), std::string::npos) << text;
        // A signal sent to the process goes to any of its threads.
        if (c.toOneThread) {
            EXPECT_TRUE(std::regex_search(text, std::regex("Dump request from process " + std::to_string(station) +
                                                           ": thread " + std::to_string(target) + ",")))
                << text;
        }
        EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
        // (The crashed station's log file may lack its last buffered lines: they are read from its
        // standard output.)
        EXPECT_NE(text.find("Crash reporting has stopped: the crash handler server is gone"), std::string::npos) << text;
        std::smatch back;
        ASSERT_TRUE(std::regex_search(text, back,
                                      std::regex("Crash reporting is back: a new crash handler server \\(process "
                                                 "([0-9]+)\\) has the crash information")))
            << text;
        // The old server was reaped by the station (no zombie was left to this process), and
        // the new one had the crash information (three records in all, the last with the
        // graphics texts).
        EXPECT_EQ(::waitpid(server, nullptr, WNOHANG), -1);
        const ServerView view = server_view(text);
        ASSERT_EQ(view.records.size(), 3u) << text;
        EXPECT_EQ(view.records[2], view.records[1]);
        const pid_t renewed = std::stoi(back[1].str());
        EXPECT_TRUE(wait_for([renewed] { return process_ended(renewed); }, 30));
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(data_ + "/mirn/crashes"))
            if (entry.path().extension() == ".dmp") files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(read_text(files[0].string()).substr(0, 4), "MDMP");
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

// A crash whose box nobody closes: the server wrote the dump at once and waits for a person. The
// station, asked to stop meanwhile (SIGTERM, as a service manager or `timeout` sends it), ends
// with a failure status and says in its log that the end came after a crash; its server and the
// box go with it, and the crash message stays beside the dump.
TEST_F(MirnUiCrashReports, ACrashedStationAskedToStopEndsAsAFailureAndTakesServerAndBoxAlong) {
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    ASSERT_TRUE(startOnOwnDisplay({}));
    ASSERT_TRUE(wait_for([this] { return server_view(output()).records.size() >= 2; }, 60)) << output();
    const pid_t station = proc_.pid;
    const pid_t server = server_of(station);
    ASSERT_GT(server, 0);
    signal(SIGSEGV);
    ASSERT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 60).empty()) << output();
    signal(SIGTERM);
    const int status = TestUtil::wait_exit(station, 60);
    proc_.pid = -1;
    EXPECT_EQ(status, 128 + SIGTERM);
    // The server closes the box unread and ends once its station has gone.
    EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 20)) << output();
    EXPECT_TRUE(wait_for([this] { return TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 0.2).empty(); },
                         20));
    const std::string text = output(), log = TestUtil::log_text(data_);
    EXPECT_TRUE(std::regex_search(log, std::regex("The station ends after a crash \\(signal 11, its report not "
                                                  "finished\\): [^\n]*; exit status 143\n")))
        << log;
    EXPECT_NE(text.find("Messagebox error: closed unread: the station has ended"), std::string::npos) << text;
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(data_ + "/mirn/crashes"))
        if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    const std::string message = read_text(fs::path(dumps[0]).replace_extension(".txt").string());
    EXPECT_EQ(message.rfind("MirnVR has crashed due to an unrecoverable error.\n", 0), 0u) << message;
    EXPECT_NE(text.find(message.substr(0, message.size() - 1)), std::string::npos) << "the server's log holds it too";
}

// A crash whose box nobody closes, for the station's whole wait: after it the station's log
// names the dump that was written (not that none was), the station ends with its signal, and
// the server and its box are gone within the same limit.
TEST_F(MirnUiCrashReports, ACrashWhoseBoxNobodyClosesNamesItsDumpAfterTheWaitAndLeavesNothingRunning) {
    ASSERT_TRUE(withoutCoreFiles());
    becomeSubreaper();
    ASSERT_TRUE(startOnOwnDisplay({}));
    ASSERT_TRUE(wait_for([this] {
        const std::string text = output();
        const size_t second = text.find("Crash information: ", text.find("Crash information: ") + 1);
        return second != std::string::npos && text.find(") Keep-alive\n", second) != std::string::npos;
    }, 60)) << output();
    const pid_t station = proc_.pid;
    const pid_t server = server_of(station);
    ASSERT_GT(server, 0);
    signal(SIGSEGV);
    const Timer sinceCrash;
    ASSERT_FALSE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 60).empty()) << output();
    const double limit = double(CrashServer::kCrashAnswerLimit.count());
    EXPECT_EQ(TestUtil::wait_exit(station, limit + 60), 128 + SIGSEGV);
    proc_.pid = -1;
    EXPECT_GE(sinceCrash.elapsed(), limit - 1);
    EXPECT_TRUE(wait_for([server] { return process_ended(server); }, 20)) << output();
    EXPECT_LT(sinceCrash.elapsed(), limit + 30);
    EXPECT_TRUE(TestUtil::wait_for_window(ownDisplay_->display(), "Unrecoverable error", 0.5).empty());
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(data_ + "/mirn/crashes"))
        if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    const std::string log = TestUtil::log_text(data_);
    EXPECT_NE(log.find("The crash handler server gave no answer within 300 s; the dump of this crash was written: " +
                       dumps[0].string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
}

// A server that never listens is waited for while it runs (a loaded machine can start one late),
// not longer: this one ends after 3 s, and the station then runs on without crash reporting.
TEST_F(MirnUiCrashReports, AServerThatNeverListensIsWaitedForOnlyWhileItRuns) {
    const std::string station = stationAlone();
    const std::string folder = fs::path(station).parent_path();
    // Takes its two arguments, says when it was made (its /proc record: the station's spawn, not
    // the shell's start, which a loaded machine delays), never listens and ends after 3 s.
    const std::string script = folder + "/mirn_crash_handler_server";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\ncat /proc/$$/stat > \"$(dirname \"$0\")/started\"\n"
                   "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\nexec sleep 3\n",
                   f);
        std::fclose(f);
        fs::permissions(script, fs::perms::owner_all);
    }
    spawnOptions_.binary = station;
    ASSERT_TRUE(startOnOwnDisplay({}));
    const std::string expected = "Failed to create crash handler: " + std::string(std::strerror(ENOENT)) + "\n";
    EXPECT_NE(output().find(expected), std::string::npos) << output();
    const std::vector<std::string> args = lines_of(read_text(folder + "/arguments"));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], "MirnVR");
    // The station's log begins after the client gave up: once the server had ended, 3 s after
    // its spawn (less a tick of the process record), and before the 10 s a running one is given.
    const double started = process_made_wall_s(read_text(folder + "/started"));
    ASSERT_GT(started, 0) << read_text(folder + "/started");
    const double logged = TestUtil::log_line_time(TestUtil::log_text(data_));
    ASSERT_GT(logged, 0);
    EXPECT_GE(logged - started, 2.9);
    EXPECT_LT(logged - started, 10.0);
    std::this_thread::sleep_for(1s);  // it runs on a while without crash reporting
    EXPECT_TRUE(running());
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
