#pragma once
// The crash notification channel: a Unix-domain stream socket between the station's crash
// client and this server. Every message starts with an 8-byte header (wire kind and body
// length, 32-bit little-endian). Kinds: 0 dump request (20-byte body), 1 acknowledgement,
// 2 ping, 3 pong, 4 and above user messages (user kind = wire kind - 4).
//
// The serving loop runs on the calling thread, waits at most 10 ms per pass (so a shutdown
// request ends it within about 10 ms), and drops clients silent for 5 s or more.
//
// The trap: any process of the user may connect. No client can hold the loop: sockets are read
// without blocking into a buffer per client, a message that stays incomplete for 1 s drops its
// client, a client that does not take its answers is dropped, and the clients the handler names
// (the station) are served first in every pass.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace Mirn::CrashServer {

inline constexpr uint32_t DUMP_REQUEST_KIND = 0;
inline constexpr uint32_t DUMP_ACK_KIND = 1;
inline constexpr uint32_t PING_KIND = 2;
inline constexpr uint32_t PONG_KIND = 3;
inline constexpr uint32_t USER_KIND_OFFSET = 4;
inline constexpr uint32_t KEEPALIVE_KIND = 300;    // user kind; body "keepalive"
inline constexpr uint32_t CLIENT_INFO_KIND = 400;  // user kind; body the crash information JSON
inline constexpr size_t kDumpRequestSize = 20;
inline constexpr std::chrono::seconds STALE_CLIENT_TIMEOUT{5};
// A message begun but not complete after this long drops its client.
inline constexpr std::chrono::seconds MESSAGE_DEADLINE{1};
// What one client's socket may deliver in one pass of the loop.
inline constexpr size_t kReadPieceBytes = 64 * 1024;
// A message body larger than this drops its client: the station's largest message is its
// crash information, a few hundred bytes.
inline constexpr uint32_t kMaxBodyBytes = 16u << 20;
// sockaddr_un holds 107 bytes and the terminating zero.
inline constexpr size_t kMaxSocketPathBytes = 107;

enum class ServeAnswer { KeepServing, StopServing };

struct DumpRequest {
    uint64_t exception_pointers = 0;  // address in the client's memory; 0 when none
    uint32_t process_id = 0;
    uint32_t thread_id = 0;
    uint32_t exception_code = 0;  // carried, not used here
};

// The 8-byte header and the 20-byte dump request in wire form.
std::string encode_header(uint32_t kind, uint32_t bodyLength);
std::string encode_dump_request(const DumpRequest& request);
DumpRequest decode_dump_request(std::string_view body);  // body holds at least 20 bytes

// Who is at the other end of a client socket, as the kernel reports it (SO_PEERCRED).
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The dump file that create_dump_file opened for the writer: closed when released.
class DumpFile {
public:
    DumpFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    DumpFile(DumpFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    DumpFile& operator=(DumpFile&&) = delete;
    ~DumpFile();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// Writes a dump of the process `request` names into `fd`; false with the reason.
using DumpWriter = bool (*)(int fd, const DumpRequest& request, std::string& error);

// The serving loop's calls, on its own thread, one at a time. `peer` is who the kernel says is
// at the other end of the client's socket, read when it connected.
class ChannelHandler {
public:
    virtual ~ChannelHandler() = default;
    virtual ServeAnswer on_client_joined(size_t clients, const PeerCredentials& peer) = 0;
    virtual ServeAnswer on_client_left(size_t clients, const PeerCredentials& peer) = 0;
    virtual void on_client_message(const PeerCredentials& peer, uint32_t userKind, std::string_view body) = 0;
    // Clients for which this answers true are read and answered before the others in every pass.
    virtual bool serves_first(const PeerCredentials& peer) const = 0;
    // A file for the dump of `request`, which came from `peer`; nullopt with `error` when no
    // dump may or can be made (the channel then logs "failed to capture minidump: " and the
    // error, acknowledges and goes on as if the client had left).
    virtual std::optional<DumpFile> create_dump_file(const DumpRequest& request, const PeerCredentials& peer,
                                                     std::string& error) = 0;
    // After the writer: the written dump, or nullopt and the reason no dump was written. The
    // channel acknowledges the request once this returns.
    virtual ServeAnswer on_dump_written(std::optional<DumpFile> written, const std::string& error) = 0;
};

struct ServeSettings {
    // A client that sent nothing for this long is dropped.
    std::chrono::milliseconds staleTimeout = STALE_CLIENT_TIMEOUT;
    // A client whose message stays incomplete for this long is dropped.
    std::chrono::milliseconds messageDeadline = MESSAGE_DEADLINE;
    DumpWriter writeDump = nullptr;
};

// The listening endpoint. create() fails with "path is not utf-8", "specified path is too
// long", or the system's refusal (socket, bind, listen). A file at the path is removed before
// binding; the socket file is removed again when the endpoint is released.
class ChannelEndpoint {
public:
    static std::optional<ChannelEndpoint> create(const std::string& path, std::string& error);
    ChannelEndpoint(ChannelEndpoint&& other) noexcept;
    ChannelEndpoint& operator=(ChannelEndpoint&&) = delete;
    ~ChannelEndpoint();

    // Serves until a handler answers StopServing or `shutdown` is set; false with `error`
    // when the loop itself fails.
    bool serve(ChannelHandler& handler, const std::atomic<bool>& shutdown, const ServeSettings& settings,
               std::string& error);

private:
    ChannelEndpoint(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

// The private folder that holds the channel's socket: $XDG_RUNTIME_DIR/mirn, else
// mirn-<uid> in the temporary folder. Created with mode 0700 when missing; refused (nullopt
// with `error`) when it is not a real folder owned by this user, or others may enter it.
// Ends in '/'.
std::optional<std::string> private_socket_folder(std::string& error);
// Checks a folder as above without creating it.
bool check_private_folder(const std::string& folder, std::string& error);

}  // namespace Mirn::CrashServer
