#pragma once
// Media for the capture tests, made by Debian's ffmpeg program: clips the tests generate
// themselves, reference decodes (the pictures ffmpeg itself decodes from a clip, the oracle the
// sources are compared with) and streaming peers on 127.0.0.1.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/process_handle.h"

namespace Mirn::TestUtil {

// Runs a program (no shell) and waits; true when it exited with code 0.
bool run_program(const std::vector<std::string>& argv);

// A program running beside the test, ended (SIGTERM, then SIGKILL) when this goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return pid_ > 0; }
    bool running();

private:
    pid_t pid_ = -1;
    ProcessHandle handle_;  // signals reach this program or none
};

// "ffmpeg -hide_banner -loglevel error -nostdin -y <args> <path>"; true on success.
bool ffmpeg_make(const std::vector<std::string>& args, const std::string& path);

// Every picture of the clip's best video stream as ffmpeg decodes it, converted to nothing
// (the clip's own pixel format, given by name), each `frameBytes` long. Empty on failure.
std::vector<std::vector<uint8_t>> ffmpeg_reference_frames(const std::string& path, const char* pixelFormat,
                                                          size_t frameBytes);

// Whether a TCP socket listens on 127.0.0.1:port (from /proc/net/tcp; nothing connects to it).
bool tcp_port_listening(uint16_t port);
// A port that was free a moment ago.
uint16_t free_port(bool udp);

}  // namespace Mirn::TestUtil
