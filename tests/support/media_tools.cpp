/*
 * Starts outside programs for the tests and makes, alters and reads back media files with ffmpeg.
 * Both ways of running a program go through one spawn helper: run_program waits for the end, while
 * a ChildProcess keeps the process id and must reap it itself. The clip makers let ffmpeg write a
 * file, then load it whole, patch bytes in memory and write it back to the same path. Each step
 * reports failure by its return value, so a caller can stop at the first one that fails.
 */
#include "support/media_tools.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/test_support.h"

extern char** environ;

namespace Mirn::TestUtil {
namespace {

// The pointer array borrows the strings of argv, which must outlive the call, and ends in the null
// that exec expects. posix_spawnp looks the program up in PATH.
pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

bool run_program(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv);
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// pid_ is declared before handle_, so it is already set when the handle is built from it.
ChildProcess::ChildProcess(const std::vector<std::string>& argv) : pid_(spawn(argv)), handle_(pid_) {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || !handle_.signal(SIGTERM)) return;
    // Up to 100 polls 20 ms apart give the program about two seconds to end after SIGTERM. The
    // waitpid that sees the end also reaps it.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (handle_.signal(SIGKILL)) waitpid(pid_, nullptr, 0);
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is reaped here and its id may be reused, so it is forgotten: the destructor
        // then signals and waits for nothing, and started() turns false too.
        pid_ = -1;
        return false;
    }
    return true;
}

bool ffmpeg_make(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    // ffmpeg applies options to the file that follows them, so the output path has to come last.
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    return run_program(argv);
}

namespace {
std::vector<char> read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
bool write_bytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
}  // namespace

bool make_damaged_h264(const std::string& path, int seconds, double damagedFrom) {
    if (!ffmpeg_make({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=" + std::to_string(seconds), "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-f", "h264"},
                     path)) {
        return false;
    }
    std::vector<char> bytes = read_bytes(path);
    if (bytes.size() < 50000) return false;
    // With 60,000 bytes and damagedFrom 0.5, the offsets run 30000, 31500 and so on to 58500, 20
    // bytes in all. XOR with a nonzero value changes each of them whatever it held.
    for (size_t i = static_cast<size_t>(static_cast<double>(bytes.size()) * damagedFrom); i < bytes.size(); i += 1500) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    }
    return write_bytes(path, bytes);
}

bool make_mkv_with_doc_type(const std::string& path, const std::string& docType) {
    static const std::string kOwn = "matroska";
    // Equal length lets the text be overwritten in place, with the element's size byte and all
    // later offsets still right.
    if (docType.size() != kOwn.size()) return false;
    if (!ffmpeg_make({"-f", "lavfi", "-i", "testsrc=s=64x48:r=5:d=1", "-c:v", "mjpeg", "-f", "matroska"}, path)) {
        return false;
    }
    std::vector<char> bytes = read_bytes(path);
    // The DocType element of the EBML header: its id 0x4282, its size 0x88 (8), the text.
    const std::string element = std::string("\x42\x82\x88", 3) + kOwn;
    // Only the first 64 bytes are searched, or the whole file if shorter, so a match later in the
    // data is not taken for the header.
    const auto at = std::search(bytes.begin(), bytes.begin() + std::min<std::ptrdiff_t>(64, std::ssize(bytes)),
                                element.begin(), element.end());
    if (at == bytes.begin() + std::min<std::ptrdiff_t>(64, std::ssize(bytes))) return false;
    std::copy(docType.begin(), docType.end(), at + 3);
    return write_bytes(path, bytes);
}

std::vector<std::vector<uint8_t>> ffmpeg_reference_frames(const std::string& path, const char* pixelFormat,
                                                          size_t frameBytes) {
    const std::string out = make_temp_dir("reference") + "frames.raw";
    if (!ffmpeg_make({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", pixelFormat}, out)) return {};
    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> frames;
    // Zero is tested first, as it would divide by zero here. A remainder means the frame size does
    // not fit the output: 320 x 240 in yuv420p needs 115,200 bytes a frame.
    if (frameBytes == 0 || bytes.size() % frameBytes != 0) return frames;
    for (size_t at = 0; at < bytes.size(); at += frameBytes) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    }
    return frames;
}

// 0x0A is the kernel's number for the listening state in that table, so connected sockets on the
// port do not count.
bool tcp_port_listening(uint16_t port) { return port_bound("/proc/net/tcp", port, 0x0A); }

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The result is
// 0 if either fails. The socket is closed before returning, so the port is not reserved for the
// caller.
uint16_t free_port(bool udp) {
    const int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace Mirn::TestUtil
