#pragma once
// The test as the web-view plug-in: a listener on 127.0.0.1 (bound at once, listening when
// asked), a webview_child (or another program) started with the link's port and its standard
// error in a file, the accepted connection with framed commands out and reply lines in. Waits
// are generous (a loaded CI machine); every wait has a bound.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/webview/ipc_message/framing.h"
#include "plugins/webview/ipc_message/messages.h"
#include "support/process_descriptors.h"  // main_thread_ended
#include "support/test_support.h"

extern char** environ;

namespace Mirn::TestUtil {

class FakePlugin {
public:
    explicit FakePlugin(bool listenAtOnce = true) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        if (listenAtOnce) startListening();
        stderrPath_ = TestUtil::make_temp_dir("webview_stderr") + "stderr";
    }
    ~FakePlugin() {
        closeConnection();
        if (listener_ >= 0) close(listener_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(stderrPath_.c_str());
    }
    FakePlugin(const FakePlugin&) = delete;
    FakePlugin& operator=(const FakePlugin&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    void startListening() { listen(listener_, 8); }

    // Starts `program` with `args` after it (the link port is "{port}"); stdout to `stdoutPath`
    // when given.
    bool start(const std::string& program, std::vector<std::string> args, const std::string& stdoutPath = "") {
        std::vector<std::string> all{program};
        for (std::string& a : args) all.push_back(a == "{port}" ? std::to_string(port_) : a);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // As the plug-in starts it: nothing of the test's own reaches the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (!stdoutPath.empty()) posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        started_ = std::chrono::steady_clock::now();
        return rc == 0;
    }
    // The child in its browser role: marker, link port, page-script port 1, version.
    // The child with its stand-in engine: the link's tests read its colour bars and console lines.
    bool startChild(const std::string& program) {
        setenv("MIRN_WEBVIEW_ENGINE", "stand-in", 1);
        return start(program, {"MIRN_CEF_CHILD_PROCESS", "{port}", "1", "test 1.0"});
    }
    double secondsSinceStart() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    bool accept(double seconds = 20) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return false;
        closeConnection();
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        pending_.clear();
        return connection_ >= 0;
    }
    void closeConnection() {
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }
    // Ends the connection as a peer that is done with it: its sending side first, so the child
    // reads the end of the stream, then whatever the child still sends is read (and dropped)
    // until the child closes its side. Closing with unread bytes would send a reset instead,
    // which the child reports as a reset, not as the end. False when the child's side did not
    // end within `seconds`; the connection is closed either way.
    bool finishConnection(double seconds = 10) {
        if (connection_ < 0) return false;
        ::shutdown(connection_, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool ended = false;
        while (!ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{connection_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            const ssize_t n = recv(connection_, buffer, sizeof buffer, 0);
            if (n < 0) break;
            ended = n == 0;
        }
        closeConnection();
        pending_.clear();
        return ended;
    }
    bool sendBytes(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(connection_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    bool sendText(const std::string& json) { return sendBytes(Webview::frame_command(json)); }
    bool send(const Webview::WebviewCommand& command) { return sendText(Webview::write_command(command)); }

    // The next reply line (without its line feed); nothing when none came in time or the
    // connection ended.
    std::optional<std::string> readLine(double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{connection_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            char buffer[4096];
            const ssize_t n = recv(connection_, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    // The raw bytes that came within `seconds` (for the exact first bytes).
    std::string readBytes(size_t count, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pending_.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{connection_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            const ssize_t n = recv(connection_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending_.append(buffer, static_cast<size_t>(n));
        }
        std::string out = pending_.substr(0, std::min(count, pending_.size()));
        pending_.erase(0, out.size());
        return out;
    }
    // The reply lines that came until none came for `quiet` seconds.
    std::vector<std::string> readLinesUntilQuiet(double quiet = 0.5) {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = readLine(quiet)) lines.push_back(*line);
        return lines;
    }

    // True once the child has ended its work: its main thread has exited (a zombie, or the
    // process is gone). Its other threads may still be ending: on a saturated machine one that
    // runs at a low priority (Mesa's shader cache thread, nice 19) can take seconds to tear down
    // the process's memory before the process can be reaped, and nothing of the child's own
    // runs then.
    bool waitMainThreadEnded(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (TestUtil::main_thread_ended(pid_)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The exit status, or -1 when the process still ran after `seconds`; -2 after a signal.
    int waitExit(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                // Said here: the child's own output cannot tell.
                std::fprintf(stderr, "webview_child ended by signal %d\n", WTERMSIG(status));
                return -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    std::string stderrText() const {
        std::ifstream in(stderrPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> stderrLines() const {
        std::vector<std::string> lines;
        std::istringstream in(stderrText());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string stderrPath_;
    std::string pending_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace Mirn::TestUtil
