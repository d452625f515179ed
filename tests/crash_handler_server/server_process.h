#pragma once
// Starts the real mirn_crash_handler_server (and the tests' other programs) with its standard
// error in a file, and talks to it over its socket as the station's crash client does.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/process_handle.h"

namespace Mirn::CrashServerTest {

// A fresh 0700 folder under the temp folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A program started from this test; killed and reaped when released while it still runs.
class ChildProcess {
public:
    // `env` entries "NAME=value" are added to (or replace those of) the test's environment;
    // standard output and error go to the files when named (else they stay the test's).
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& stdoutFile,
                 const std::string& stderrFile, const std::vector<std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t pid() const { return pid_; }
    // The exit status (128 + the signal for a signal's end) once the process ended within
    // `timeout`; nullopt while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();

private:
    pid_t pid_ = -1;
    Mirn::TestUtil::ProcessHandle handle_;  // the kill reaches this program or none (a waitpid(-1) may reap it)
    std::optional<int> status_;
};

// The real mirn_crash_handler_server with its standard error in a file.
class ServerProcess : public ChildProcess {
public:
    ServerProcess(const std::vector<std::string>& args, const std::string& stderrFile,
                  const std::vector<std::string>& env = {});
};

// A client connection; every call fails the test (ADD_FAILURE) on a socket error.
class ChannelClient {
public:
    // Tries for up to `timeout` while the server is starting.
    static std::optional<ChannelClient> connect(const std::string& path,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ChannelClient(ChannelClient&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~ChannelClient();
    bool send(uint32_t kind, const std::string& body = {});
    bool send_raw(const std::string& bytes);
    // The next header's kind, or nullopt when the stream ended or nothing came in `timeout`.
    std::optional<uint32_t> receive_kind(std::chrono::milliseconds timeout);
    // The next message whole: its kind and its body.
    struct Message {
        uint32_t kind = 0;
        std::string body;
    };
    std::optional<Message> receive(std::chrono::milliseconds timeout);
    void close();

private:
    explicit ChannelClient(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Standard error of this process, redirected into a file while it lives (or until text()).
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path);
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    // Ends the redirection and returns what was written.
    std::string text();

private:
    void restore();
    std::string path_;
    int saved_ = -1;
};

std::string read_file(const std::string& path);
// What a shell command writes to its standard output.
std::string command_output(const std::string& command);
std::vector<std::string> lines_of(const std::string& text);
// How many lines of `text` hold `part`.
size_t lines_with(const std::string& text, const std::string& part);

// The rounds the flood neighbour (child/crash_child.cpp "flood") reported: connections open and
// answered by the server.
struct FloodRound {
    size_t open = 0, answered = 0;
};
std::vector<FloodRound> flood_rounds(const std::string& output);

}  // namespace Mirn::CrashServerTest
