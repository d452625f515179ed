#pragma once
// The crash notification channel: a Unix-domain stream socket between the station's crash
// client and this server. Every message starts with an 8-byte header (wire kind and body
// length, 32-bit little-endian). Kinds: 0 dump request (20-byte body), 1 acknowledgement (the
// dump file is complete), 2 ping, 3 pong, 4 and above user messages (user kind = wire kind - 4),
// and from the server 5, the dump failed, with the reason as its body. A client that knows only
// kind 1 takes every other answer to its dump request as a failure and never reads the body.
//
// The serving loop runs on the calling thread, waits at most 10 ms per pass (so a shutdown
// request ends it within about 10 ms), and drops clients silent for 5 s or more.
//
// The trap: any process of the user may connect. No client can hold the loop: sockets are read
// without blocking into a buffer per client, a message that stays incomplete for 1 s drops its
// client, a client that does not take its answers is dropped, and the clients the handler names
// (the station) are served first in every pass. Nor can clients take the descriptors a dump
// needs: besides the station's, at most 16 connections are held, none once fewer than 64
// descriptors would be left under the process's limit; the others are closed as they come. A
// failing accept (no descriptors left) is logged once and the listener rests 250 ms.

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
// Server to client only (kinds from 4 up travel the other way as user messages): the dump
// request failed; the body is the reason, UTF-8, at most kMaxFailureReasonBytes.
inline constexpr uint32_t DUMP_FAILED_KIND = 5;
inline constexpr size_t kMaxFailureReasonBytes = 1024;
inline constexpr uint32_t KEEPALIVE_KIND = 300;    // user kind; body "keepalive"
inline constexpr uint32_t CLIENT_INFO_KIND = 400;  // user kind; body the crash information JSON
inline constexpr size_t kDumpRequestSize = 20;
// A crashed station waits at most this long for the answer to its dump request (dump,
// analysis, 120 s upload, message box), then ends; its server ends within as long of the request.
inline constexpr std::chrono::seconds kCrashAnswerLimit{300};
// A box nobody closes stays this much longer than the station waits: the station counts its wait
// from just before its request and the server from when it read it, so without the margin the
// server could close the box and answer a moment before the station gave up, on a loaded
// machine; the station then took the answer and did not say where the unread crash's dump is.
inline constexpr std::chrono::seconds kCrashBoxAfterWait{2};
inline constexpr std::chrono::seconds STALE_CLIENT_TIMEOUT{5};
// A message begun but not complete after this long drops its client.
inline constexpr std::chrono::seconds MESSAGE_DEADLINE{1};
// What one client's socket may deliver in one pass of the loop.
inline constexpr size_t kReadPieceBytes = 64 * 1024;
// A message body larger than this drops its client: the station's largest message is its
// crash information, a few hundred bytes.
inline constexpr uint32_t kMaxBodyBytes = 16u << 20;
// Connections held besides those the handler serves first (the station's).
inline constexpr size_t kMaxOtherClients = 16;
// Descriptors kept free under the process's limit for the dump: its file, the snapshot's
// /proc and ptrace reads, the upload's sockets and files, the message box's pipes.
inline constexpr size_t kDumpDescriptorReserve = 64;
// New connections taken in one pass at most: a client that connects again and again cannot
// keep the loop from the station's messages.
inline constexpr int kAcceptsPerPass = 64;
// After a failed accept the listener is not looked at for this long.
inline constexpr std::chrono::milliseconds ACCEPT_BACKOFF{250};
// A repeated failure (accept, refused connections) is logged once, then summed up at most
// this often while it goes on.
inline constexpr std::chrono::seconds REPEAT_LOG_INTERVAL{60};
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

// The dump file that create_dump_file opened for the writer: closed by close() or when
// released.
class DumpFile {
public:
    DumpFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    DumpFile(DumpFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    DumpFile& operator=(DumpFile&&) = delete;
    ~DumpFile();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // False with the system's reason when the file system refused the close (the last write
    // may then be lost).
    bool close(std::string& error);

private:
    int fd_;
    std::string path_;
};

// Writes a dump of the process `request` names into `fd`, all of it on the disk (flushed)
// when it returns true; false with the reason.
using DumpWriter = bool (*)(int fd, const DumpRequest& request, std::string& error);

// The serving loop's calls, on its own thread, one at a time. `peer` is who the kernel says is
// at the other end of the client's socket, read when it connected.
class ChannelHandler {
public:
    virtual ~ChannelHandler() = default;
    virtual ServeAnswer on_client_joined(size_t clients, const PeerCredentials& peer) = 0;
    virtual ServeAnswer on_client_left(size_t clients, const PeerCredentials& peer) = 0;
    virtual void on_client_message(const PeerCredentials& peer, uint32_t userKind, std::string_view body) = 0;
    // Clients for which this answers true are read and answered before the others in every pass,
    // and taken in however many others are connected.
    virtual bool serves_first(const PeerCredentials& peer) const = 0;
    // A file for the dump of `request`, which came from `peer`; nullopt with `error` when no
    // dump may or can be made (the channel then logs "failed to capture minidump: " and the
    // error, answers with the failure and goes on as if the client had left).
    virtual std::optional<DumpFile> create_dump_file(const DumpRequest& request, const PeerCredentials& peer,
                                                     std::string& error) = 0;
    // After the writer: the written and flushed dump, still open, or null and the reason no
    // dump was written. Once this returns the channel closes the file and answers: the
    // acknowledgement when the dump was written and closed, else the failure.
    virtual ServeAnswer on_dump_written(const DumpFile* written, const std::string& error) = 0;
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
