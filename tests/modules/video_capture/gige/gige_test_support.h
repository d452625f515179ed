#pragma once
// What the GigE Vision tests share: the description the simulated camera serves, a log sink that
// the ports' receive threads may write to, the simulated camera as a child process, and a capture
// that records the frames its capture thread hands over.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/capture_test_support.h"
#include "modules/video_capture/gig_e_command_channel.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/threaded_udp_interface.h"
#include "utils/ipv4.h"
#include "modules/video_capture/video_capture.h"
#include "support/process_handle.h"
#include "support/test_support.h"
#include "utils/log.h"

extern char** environ;

namespace Mirn::TestUtil {

// Registers of the simulated camera (gige/support/gige_sim_camera.cpp).
constexpr uint32_t kSimWidthReg = 0x30000;
constexpr uint32_t kSimHeightReg = 0x30004;
constexpr uint32_t kSimExposureReg = 0x30008;
constexpr uint32_t kSimTemperatureReg = 0x30010;
constexpr uint32_t kSimGainReg = 0x30028;
constexpr uint32_t kSimBigBlock = 0x200000;  // 2000 bytes of (i * 3) & 0xFF

inline std::string sim_description() {
    auto reg = [](const char* name, const char* address, int length, const char* access) {
        return std::string("<IntReg Name=\"") + name + "\"><Address>" + address + "</Address><Length>" +
               std::to_string(length) + "</Length><AccessMode>" + access +
               "</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n";
    };
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"SimCam\">\n"
                       "<Port Name=\"Device\"/>\n"
                       "<Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>\n") +
           reg("WidthReg", "0x30000", 4, "RW") + "<Integer Name=\"Height\"><pValue>HeightReg</pValue></Integer>\n" +
           reg("HeightReg", "0x30004", 4, "RW") +
           "<Integer Name=\"ExposureTimeRaw\"><pValue>ExposureReg</pValue></Integer>\n" +
           reg("ExposureReg", "0x30008", 8, "RW") + "<Integer Name=\"GainRaw\"><pValue>GainReg</pValue></Integer>\n" +
           reg("GainReg", "0x30028", 4, "RW") +
           "<Integer Name=\"PayloadSize\"><pValue>PayloadSizeReg</pValue></Integer>\n" +
           reg("PayloadSizeReg", "0x3002C", 4, "RO") +
           "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Mono8\"><Value>17301505</Value></EnumEntry>"
           "<pValue>PixelFormatReg</pValue></Enumeration>\n" +
           reg("PixelFormatReg", "0x30030", 4, "RW") +
           "<Integer Name=\"GevSCPSPacketSize\"><pValue>PacketSizeReg</pValue></Integer>\n" +
           reg("PacketSizeReg", "0x0D04", 4, "RW") +
           "<Float Name=\"DeviceTemperature\"><pValue>TempReg</pValue></Float>\n"
           "<FloatReg Name=\"TempReg\"><Address>0x30010</Address><Length>4</Length><AccessMode>RO</AccessMode>"
           "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>\n"
           "<Command Name=\"AcquisitionStart\"><pValue>AcqStartReg</pValue><CommandValue>1</CommandValue></Command>\n" +
           reg("AcqStartReg", "0x30020", 4, "WO") +
           "<Command Name=\"AcquisitionStop\"><pValue>AcqStopReg</pValue><CommandValue>1</CommandValue></Command>\n" +
           reg("AcqStopReg", "0x30024", 4, "WO") + "</RegisterDescription>\n";
}

inline uint8_t sim_pattern(int64_t i, int frame) { return static_cast<uint8_t>((i + 7 * int64_t(frame)) % 251); }

// Log lines from any thread.
class SafeLog : public LogConsoleSink {
public:
    SafeLog() {
        static const bool started = [] {
            LogSetup setup;
            setup.use_stderr = true;
            setup.level = LogLevel::debug;
            init_logging(setup, "mirngigetest");
            return true;
        }();
        (void)started;
        log_mark_console_cleared();
        attach_log_console(this);
    }
    ~SafeLog() override { detach_log_console(); }
    void addInfo(const char* line, const char*) override { add(line); }
    void addWarning(const char* line, const char*) override { add(line); }
    void addError(const char* line, const char*) override { add(line); }
    void setLastRepeatCount(int32_t count) override {
        std::lock_guard lock(mutex_);
        if (!lines_.empty()) counts_.back() = count;
    }
    int32_t count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        int32_t n = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) n += counts_[i];
        }
        return n;
    }
    bool has(const std::string& text) const { return count(text) > 0; }
    std::string dump() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const std::string& l : lines_) out += l + "\n";
        return out;
    }

private:
    void add(const char* line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        counts_.push_back(1);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int32_t> counts_;
};

inline bool wait_until(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A child process that can be waited for: with waitForReady the constructor returns once the
// child printed its first line (the simulated camera prints "ready" once its port is bound).
// Killed and reaped by stop() or when the record goes.
class ReadyProcess {
public:
    ReadyProcess(const std::vector<std::string>& argv, bool waitForReady) {
        int out[2] = {-1, -1};
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        if (pid_ > 0) handle_ = TestUtil::ProcessHandle(pid_);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (pid_ > 0 && waitForReady) {
            char c = 0;
            while (read(out[0], &c, 1) == 1 && c != '\n') {
            }
        }
        close(out[0]);
    }
    ~ReadyProcess() { stop(); }
    ReadyProcess(const ReadyProcess&) = delete;
    ReadyProcess& operator=(const ReadyProcess&) = delete;
    bool started() const { return pid_ > 0; }
    // SIGSTOP pauses the process (as a camera that hangs), SIGCONT lets it go on.
    void signal(int sig) {
        if (pid_ > 0) handle_.signal(sig);
    }
    void stop() {
        if (pid_ <= 0) return;
        if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    TestUtil::ProcessHandle handle_;  // signals reach this program or none
};

// The description written to a file of the test's temp folder (zipped with Debian's zip when
// asked); the path of the file to serve.
std::string write_sim_description(bool zipped);

// Resident memory of this process in bytes (the second field of /proc/self/statm, in pages).
inline int64_t resident_bytes() {
    long long size = 0, pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &size, &pages) != 2) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// A capture that only owns a recording transfer (the GigE capture thread's hand-over target).
class GigETestCapture final : public VideoCaptureBase {
public:
    GigETestCapture(VideoCaptureFormat format, int32_t width, int32_t height, std::shared_ptr<FrameLog> log)
        : VideoCaptureBase((ensure_render_thread(), 0), Uuid{}, nullptr,
                           std::make_unique<RecordingTransfer>(format, width, height, log)) {}
    const char* name() const override { return "GigE test"; }
};

// Drives a control channel as a capture's update does.
struct Driver {
    GigECommandChannel channel = GigECommandChannel::New::create();
    Config::GenicamSettings settings;
    std::string adapter = "127.0.0.1";
    std::string camera;
    int32_t streamPort = -1;
    Config::GigEAccessMode mode = Config::GigEAccessMode::exclusive;
    explicit Driver(std::string cameraIp) : camera(std::move(cameraIp)) {}
    void update() { channel.update(adapter, camera, streamPort, settings, nullptr, mode); }
    // Updates every 2 ms (a fast render loop) until done or the time is up.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        return wait_until([&] {
            update();
            return done();
        }, seconds);
    }
};

// A stream receiver with its capture thread, as the capture source will run them.
struct StreamSink {
    std::shared_ptr<TestUtil::FrameLog> log = std::make_shared<TestUtil::FrameLog>();
    TestUtil::GigETestCapture capture;
    GigEStreamShared shared;
    GigEStreamReceiveState state{&shared};
    GigECaptureThreadData threadData;
    std::atomic<bool> running{true};
    std::thread thread;
    UdpPort* port = nullptr;
    int32_t localPort = 0;
    StreamSink(const std::string& camera, int w, int h, const std::string& bindAddress = "127.0.0.1")
        : capture(VideoCaptureFormat::mono8, w, h, log) {
        shared.pixelFormat = int32_t(VideoCaptureFormat::mono8);
        state.cameraAddress = camera;
        threadData.shared = &shared;
        threadData.pixelFormat = int32_t(VideoCaptureFormat::mono8);
        *threadData.formatChangeRequest.lock() = {false, w, h};
        thread = std::thread(gig_e_capture_thread_func, std::ref(running), camera, std::ref(threadData),
                             std::ref(capture));
        UdpPortOptions options;
        options.receiveTimeoutMs = 10;
        options.receiveBufferSize = 8 << 20;
        udp_open_port(&port, 0, &gig_e_stream_callback, &state, parse_ipv4(bindAddress.c_str()), options);
        udp_get_socket_info(port, &localPort, nullptr);
    }
    ~StreamSink() {
        udp_close_port(port);
        running = false;
        thread.join();
    }
};

// Every frame is one of the simulated camera's frames k, whole (k found from its first byte).
inline void expect_sim_frames(const std::vector<TestUtil::SubmittedFrame>& frames, size_t bytes) {
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
        ASSERT_EQ(f.planes[0].size(), bytes);
        const int k = [&] {
            for (int c = 0; c < 251; ++c) {
                if (sim_pattern(0, c) == f.planes[0][0]) return c;
            }
            return -1;
        }();
        std::vector<uint8_t> expected(bytes);
        for (size_t i = 0; i < bytes; ++i) expected[i] = sim_pattern(int64_t(i), k);
        EXPECT_EQ(f.planes[0], expected);
    }
}

}  // namespace Mirn::TestUtil
