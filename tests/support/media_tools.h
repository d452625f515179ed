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

// A damaged H.264 elementary stream (Annex-B), 320 x 240 at 25 fps for `seconds`: libx264's
// stream with every 1,500th byte changed from `damagedFrom` (a share of the file) on, slices the
// decoder must complain of. False when it could not be made or came out too small to damage.
bool make_damaged_h264(const std::string& path, int seconds, double damagedFrom);

// A one-second Matroska file whose EBML DocType is `docType` (exactly 8 bytes, the length of
// "matroska"), written over ffmpeg's own: a file that puts chosen bytes into FFmpeg's lines.
bool make_mkv_with_doc_type(const std::string& path, const std::string& docType);

// Every picture of the clip's best video stream as ffmpeg decodes it, converted to nothing
// (the clip's own pixel format, given by name), each `frameBytes` long. Empty on failure.
std::vector<std::vector<uint8_t>> ffmpeg_reference_frames(const std::string& path, const char* pixelFormat,
                                                          size_t frameBytes);

// Whether a TCP socket listens on 127.0.0.1:port (from /proc/net/tcp; nothing connects to it).
bool tcp_port_listening(uint16_t port);
// A port that was free a moment ago.
uint16_t free_port(bool udp);

}  // namespace Mirn::TestUtil
