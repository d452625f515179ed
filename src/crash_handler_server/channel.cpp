/*
 * Opens a Unix-domain socket in a folder closed to other users and serves it from a single poll
 * loop. Bytes read from a client gather in its own buffer, complete messages are cut out of that
 * buffer, and each is either answered here or handed to the ChannelHandler, whose ServeAnswer can
 * end the loop. A pass keeps a fixed order: sort the clients, poll, read those that are ready,
 * accept new ones, drop the late ones, and only then remove dropped clients from the list. The
 * lambdas in serve() share that list without a lock, since everything runs on the calling thread.
 */
#include "crash_handler_server/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "crash_handler_server/log.h"
#include "platform/platform.h"
#include "utils/str.h"

namespace Mirn::CrashServer {

namespace {

// The lowest byte goes first whatever the host's byte order: 300 (0x12c) becomes 2c 01 00 00.
void put_u32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// Reads four bytes at `p` without a bounds check; callers make sure they are there.
uint32_t get_u32(const char* p)
{
    uint32_t v = 0;
    // Without the cast to unsigned char, a byte from 0x80 up would be sign-extended where char is
    // signed and would set all the higher bits of the result.
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

std::string errno_text(int code)
{
    return Platform::system_error_message(code);
}

// Never waits: an answer that does not fit the client's socket now fails (EAGAIN).
bool send_all(int fd, const std::string& data, std::string& error)
{
    // A stream socket may take only part of the data, so the loop sends on from `done`. After a
    // failure the client may hold half a message; both callers then end the connection instead of
    // sending more on it.
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; the default SIGPIPE
        // would end the server.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so it is reported as EPIPE instead of some stale
            // reason.
            error = errno_text(n < 0 ? errno : EPIPE);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// The poll pass holds plain pointers to these objects, so a client that is dropped midway stays
// allocated, marked `gone`, until the pass ends.
struct Client {
    int fd = -1;
    PeerCredentials peer;
    bool first = false;  // served before the others
    // Set on accept and moved on by each read that brings bytes, whether or not they complete a
    // message.
    Clock::time_point lastActivity;
    std::string pending;                          // bytes of messages not yet complete
    std::optional<Clock::time_point> partialSince;  // when the incomplete message began
    bool gone = false;  // its socket is closed; it leaves the list at the end of the pass
};

// A failure that can come in every pass: the first of a run is logged with its reason, the
// repeats are counted and summed up at most once per REPEAT_LOG_INTERVAL while the run goes
// on, and once when it ends.
class RepeatedFailure {
public:
    explicit RepeatedFailure(LogLevel level) : level_(level) {}
    // Only the first failure's text is logged; the texts of repeats are discarded. With failures
    // exactly 250 ms apart, the first is logged at 0 s and the 240th repeat, at 60 s, writes "240
    // more in the last 60.0 s". The run stays open after a summary, so the next failure is counted
    // again and not logged in full.
    void happened(const std::string& text, Clock::time_point now)
    {
        if (!inRun_) {
            log_record(level_, kTargetChannel, text, std::source_location::current());
            inRun_ = true;
            since_ = now;
            repeats_ = 0;
            return;
        }
        ++repeats_;
        if (now - since_ >= REPEAT_LOG_INTERVAL) summarise(now);
    }
    // The run is over (the next attempt went through, or the loop ends).
    void ended(Clock::time_point now)
    {
        // A run of one failure ends without a further line, and calling this with no run open does
        // nothing.
        if (inRun_ && repeats_ > 0) summarise(now);
        inRun_ = false;
    }
    void setSummary(std::string what) { summary_ = std::move(what); }

private:
    void summarise(Clock::time_point now)
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count() / 1000.0;
        char line[200];
        std::snprintf(line, sizeof line, "%s: %zu more in the last %.1f s", summary_.c_str(), repeats_, seconds);
        log_record(level_, kTargetChannel, line, std::source_location::current());
        since_ = now;
        repeats_ = 0;
    }
    LogLevel level_;
    std::string summary_;
    bool inRun_ = false;
    Clock::time_point since_;
    size_t repeats_ = 0;
};

// The soft limit on this process's descriptors; SIZE_MAX when there is none.
size_t descriptor_limit()
{
    rlimit limit{};
    // A failed query counts as no limit too; accepting then skips the descriptor check.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return size_t(limit.rlim_cur);
}

// The answer to a dump request: the acknowledgement when `failure` is empty, else the failure
// with its reason (cut on a character boundary to fit).
std::string dump_answer(const std::string& failure)
{
    if (failure.empty()) return encode_header(DUMP_ACK_KIND, 0);
    size_t length = std::min(failure.size(), kMaxFailureReasonBytes);
    // failure[length] is the first byte cut off. While it is a UTF-8 continuation byte (10xxxxxx),
    // the cut would split a character, so it moves back. With a two-byte character at 1023 and
    // 1024, the length goes from 1024 to 1023 and the whole character is left out. A text that
    // fits never enters the loop.
    while (length < failure.size() && length > 0 && (static_cast<unsigned char>(failure[length]) & 0xc0) == 0x80)
        --length;
    return encode_header(DUMP_FAILED_KIND, uint32_t(length)) + failure.substr(0, length);
}

PeerCredentials peer_of(int fd)
{
    // Both fields stay 0 when the kernel gives no answer.
    PeerCredentials peer;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
        peer.pid = cred.pid;
        peer.uid = cred.uid;
    }
    return peer;
}

}  // namespace

std::string encode_header(uint32_t kind, uint32_t bodyLength)
{
    std::string out;
    put_u32(out, kind);
    put_u32(out, bodyLength);
    return out;
}

std::string encode_dump_request(const DumpRequest& r)
{
    // The order and widths here must match the offsets 0, 8, 12 and 16 in decode_dump_request. The
    // 64-bit address goes low half first, so its eight bytes are little-endian as a whole:
    // 0x100000002 is sent as 2, then 1.
    std::string out;
    put_u32(out, uint32_t(r.exception_pointers));
    put_u32(out, uint32_t(r.exception_pointers >> 32));
    put_u32(out, r.process_id);
    put_u32(out, r.thread_id);
    put_u32(out, r.exception_code);
    return out;
}

DumpRequest decode_dump_request(std::string_view body)
{
    DumpRequest r;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    r.exception_pointers = uint64_t(get_u32(body.data())) | (uint64_t(get_u32(body.data() + 4)) << 32);
    r.process_id = get_u32(body.data() + 8);
    r.thread_id = get_u32(body.data() + 12);
    r.exception_code = get_u32(body.data() + 16);
    return r;
}

bool check_private_folder(const std::string& folder, std::string& error)
{
    struct stat st{};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below
    // even when its target would pass.
    if (::lstat(folder.c_str(), &st) != 0) {
        error = "socket folder " + folder + ": " + errno_text(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "socket folder " + folder + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = "socket folder " + folder + " belongs to user " + std::to_string(st.st_uid);
        return false;
    }
    // Any permission bit for group or others is enough to refuse: 0750 & 077 leaves 050, while
    // 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
        error = "socket folder " + folder + " is open to others (mode " + mode + ")";
        return false;
    }
    return true;
}

std::optional<std::string> private_socket_folder(std::string& error)
{
    std::string folder;
    std::optional<std::string> runtime = Platform::env_var("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to the temporary folder, so the socket's
    // place never depends on the working directory through this variable.
    if (runtime && !runtime->empty() && runtime->front() == '/') {
        folder = *runtime;
        if (folder.back() != '/') folder += '/';
        folder += "mirn";
    } else {
        // Nothing is put between the two parts, so temp_dir() has to end in '/'. The user id in
        // the name gives each user a separate folder.
        folder = Platform::temp_dir() + "mirn-" + std::to_string(::geteuid());
    }
    // EEXIST only says that something has this name, perhaps a file or another user's folder;
    // check_private_folder then decides whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create socket folder " + folder + ": " + errno_text(errno);
        return std::nullopt;
    }
    if (!check_private_folder(folder, error)) return std::nullopt;
    return folder + "/";
}

std::optional<ChannelEndpoint> ChannelEndpoint::create(const std::string& path, std::string& error)
{
    if (!is_valid_utf8(path)) {
        error = "path is not utf-8";
        return std::nullopt;
    }
    // This limit also bounds the memcpy into sun_path below and leaves room for the terminating
    // zero, which comes from the zeroed address.
    if (path.size() > kMaxSocketPathBytes) {
        error = "specified path is too long";
        return std::nullopt;
    }
    // Only the station's own user may reach the socket: its folder must be ours and closed to
    // others (a socket's own mode is not honoured everywhere).
    size_t slash = path.find_last_of('/');
    // "name" gives ".", "/name" gives "/", and "/run/x/name" gives "/run/x".
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (!check_private_folder(folder, error)) return std::nullopt;

    // The listener must not block: acceptNew takes connections until accept4 reports EAGAIN, and a
    // blocking socket would halt the whole loop there. SOCK_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno_text(errno);
        return std::nullopt;
    }
    ::unlink(path.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        error = errno_text(errno);
        ::close(fd);
        return std::nullopt;
    }
    return ChannelEndpoint(fd, path);
}

ChannelEndpoint::ChannelEndpoint(ChannelEndpoint&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    // The moved-from object is destroyed soon after, for instance when create() returns its
    // result. With -1 its destructor neither closes the live descriptor nor removes the socket
    // file.
    other.fd_ = -1;
    other.path_.clear();
}

ChannelEndpoint::~ChannelEndpoint()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

DumpFile::~DumpFile()
{
    // An error from this close is lost; serve() calls close() itself where the result decides the
    // answer.
    if (fd_ >= 0) ::close(fd_);
}

bool DumpFile::close(std::string& error)
{
    if (fd_ < 0) return true;
    // The member becomes -1 before the system call, so a second close() returns true and the
    // destructor does nothing, even after a failure.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error: never closed twice.
    if (::close(fd) != 0 && errno != EINTR) {
        error = errno_text(errno);
        return false;
    }
    return true;
}

bool ChannelEndpoint::serve(ChannelHandler& handler, const std::atomic<bool>& shutdown, const ServeSettings& settings,
                            std::string& error)
{
    // Held by pointer so that a Client keeps its address while the vector grows or is reordered;
    // `polled` relies on this.
    std::vector<std::unique_ptr<Client>> clients;
    // Ends the serving without calling on_client_left for the clients still connected.
    auto closeAll = [&] {
        for (const auto& c : clients)
            if (!c->gone) ::close(c->fd);
        clients.clear();
    };
    auto remaining = [&] {
        return size_t(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c->gone; }));
    };
    // Closes a client's socket; it leaves the list at the end of the pass.
    auto closeClient = [](Client& c) {
        if (c.gone) return;
        ::close(c.fd);
        c.gone = true;
    };
    // Drops a client; true when the handler then stops the serving.
    auto drop = [&](Client& c) {
        // A client already gone is not reported again, so the handler hears of each leaving at
        // most once. The socket is closed first, so the count it gets leaves this client out.
        if (c.gone) return false;
        closeClient(c);
        return handler.on_client_left(remaining(), c.peer) == ServeAnswer::StopServing;
    };

    // Next goes on with the loop, Stop makes serve() return true, and Fail makes it return false
    // with `error` already set.
    enum class Outcome { Next, Stop, Fail };
    // One complete message of client `c`.
    auto handle = [&](Client& c, uint32_t kind, std::string_view body) {
        if (kind == DUMP_REQUEST_KIND) {
            if (body.size() < kDumpRequestSize) {
                error = "dump request of " + std::to_string(body.size()) + " bytes, expected 20";
                return Outcome::Fail;
            }
            // Bytes after the first 20 are ignored.
            const DumpRequest request = decode_dump_request(body);
            // The acknowledgement says the dump file is complete (written, flushed, closed);
            // anything less is answered as the failure it is, with its reason.
            std::string failure;
            std::string dumpError;
            std::optional<DumpFile> file = handler.create_dump_file(request, c.peer, dumpError);
            // Stays KeepServing when no file could be opened; the request then ends like a client
            // leaving, and drop() below decides whether serving goes on.
            ServeAnswer answer = ServeAnswer::KeepServing;
            if (!file) {
                failure = "failed to capture minidump: " + dumpError;
                log_error(kTargetChannel, failure);
            } else {
                // This reason stands when the settings name no writer; otherwise the writer
                // replaces it on failure.
                std::string writeError = "no dump writer";
                if (settings.writeDump && settings.writeDump(file->fd(), request, writeError)) {
                    // The handler runs while the file is still open, so a close that fails
                    // afterwards changes the answer to the client but not what the handler was
                    // told.
                    answer = handler.on_dump_written(&*file, {});
                    std::string closeError;
                    if (!file->close(closeError)) {
                        failure = "failed to close the minidump " + repair_utf8(file->path()) + ": " + closeError;
                        log_error(kTargetChannel, failure);
                    }
                } else {
                    std::string ignored;
                    file->close(ignored);  // the file stays as the writer left it
                    answer = handler.on_dump_written(nullptr, writeError);
                    failure = "failed to write minidump: " + writeError;
                }
            }
            std::string sendError;
            if (!send_all(c.fd, dump_answer(failure), sendError))
                log_error(kTargetChannel, "failed to send ack: " + sendError);
            // A dump request is the last message handled for its client, whatever the outcome:
            // either the serving stops here, without on_client_left, or the client is dropped and
            // the rest of its buffer is left unread.
            if (answer == ServeAnswer::StopServing) return Outcome::Stop;
            return drop(c) ? Outcome::Stop : Outcome::Next;
        }
        if (kind == PING_KIND) {
            std::string sendError;
            if (!send_all(c.fd, encode_header(PONG_KIND, 0), sendError)) {
                log_error(kTargetChannel, "failed to send PONG: " + sendError);
                return drop(c) ? Outcome::Stop : Outcome::Next;
            }
            return Outcome::Next;
        }
        // These kinds have to be caught before the subtraction below, where 1 and 3 would wrap
        // round to huge user kinds. Wire kind 5 would be user kind 1, so user kind 1 never reaches
        // the handler; user kind 300 travels as 304.
        if (kind == PONG_KIND || kind == DUMP_ACK_KIND || kind == DUMP_FAILED_KIND) return Outcome::Next;
        handler.on_client_message(c.peer, kind - USER_KIND_OFFSET, body);
        return Outcome::Next;
    };

    // What client `c`'s socket holds now, and every message it completes.
    auto serveClient = [&](Client& c) {
        char piece[kReadPieceBytes];
        // One read per client and pass, so a client that sends without pause gets at most one
        // piece before the others have their turn.
        const ssize_t n = ::recv(c.fd, piece, sizeof piece, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Outcome::Next;
        // 0 means the peer closed its end, a negative value a broken connection; an unfinished
        // message in `pending` is discarded with the client.
        if (n <= 0) return drop(c) ? Outcome::Stop : Outcome::Next;
        c.lastActivity = Clock::now();
        c.pending.append(piece, size_t(n));
        size_t at = 0;
        // One read may complete several messages or none. With 20 bytes pending and a first
        // message of 9 body bytes, `at` moves to 17; the 3 bytes left are too few for a header and
        // wait for the next read.
        while (!c.gone && c.pending.size() - at >= 8) {
            const uint32_t kind = get_u32(c.pending.data() + at);
            const uint32_t length = get_u32(c.pending.data() + at + 4);
            // Checked as soon as the header is in, so an oversized body is never gathered.
            if (length > kMaxBodyBytes) {
                log_warn(kTargetChannel, "dropping a client that announced a body of " + std::to_string(length) + " bytes");
                return drop(c) ? Outcome::Stop : Outcome::Next;
            }
            if (c.pending.size() - at - 8 < length) break;
            const std::string body = c.pending.substr(at + 8, length);
            at += 8 + size_t(length);
            const Outcome outcome = handle(c, kind, body);
            if (outcome != Outcome::Next) return outcome;
        }
        if (c.gone) return Outcome::Next;
        c.pending.erase(0, at);
        // The deadline runs from the read that left an unfinished message, and further bytes of
        // the same message do not move it. A client sending one byte at a time therefore keeps
        // `lastActivity` fresh but still meets messageDeadline. Completing a message (`at` > 0)
        // starts the clock anew for the rest.
        if (c.pending.empty()) c.partialSince.reset();
        else if (at > 0 || !c.partialSince) c.partialSince = c.lastActivity;
        return Outcome::Next;
    };

    // New connections. Those the handler serves first (the station's) are always taken; the
    // others only while fewer than kMaxOtherClients are held and kDumpDescriptorReserve
    // descriptors stay free under the limit (the kernel gives the lowest free number, so every
    // number below an accepted one is in use).
    const size_t limit = descriptor_limit();
    RepeatedFailure acceptFailures(LogLevel::Error), refusals(LogLevel::Warn);
    acceptFailures.setSummary("failed to accept socket connections");
    refusals.setSummary("refused connections besides the station's");
    std::optional<Clock::time_point> listenerRests;  // after a failed accept, until then
    auto acceptNew = [&] {
        for (int taken = 0; taken < kAcceptsPerPass; ++taken) {
            int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Saved at once, because later calls may overwrite errno.
            const int acceptError = errno;
            const auto now = Clock::now();
            if (fd < 0) {
                // The client gave up before it was taken, or a signal came in; neither says that
                // accepting fails. The try still counts towards kAcceptsPerPass.
                if (acceptError == EINTR || acceptError == ECONNABORTED) continue;
                if (acceptError == EAGAIN || acceptError == EWOULDBLOCK) {
                    acceptFailures.ended(now);
                    return Outcome::Next;
                }
                // No descriptor or memory for it: the connection waits in the backlog, which
                // keeps the listener readable; it rests instead of being asked every pass.
                acceptFailures.happened("failed to accept socket connection: " + errno_text(acceptError) +
                                            "; trying again every " + std::to_string(ACCEPT_BACKOFF.count()) + " ms",
                                        now);
                listenerRests = now + ACCEPT_BACKOFF;
                return Outcome::Next;
            }
            acceptFailures.ended(now);
            auto client = std::make_unique<Client>();
            client->fd = fd;
            client->peer = peer_of(fd);
            client->first = handler.serves_first(client->peer);
            if (!client->first) {
                // Clients dropped earlier in this pass are still in the list but hold no
                // descriptor, so they are not counted.
                const size_t others = size_t(std::count_if(clients.begin(), clients.end(), [](const auto& other) {
                    return !other->gone && !other->first;
                }));
                std::string refused;
                // With a limit of 1024 and a reserve of 64, descriptor 959 is still accepted and
                // 960 is refused.
                if (others >= kMaxOtherClients) {
                    refused = std::to_string(others) + " connections besides the station's are open";
                } else if (limit != SIZE_MAX && size_t(fd) + kDumpDescriptorReserve >= limit) {
                    refused = "descriptor " + std::to_string(fd) + " of at most " + std::to_string(limit) + ", " +
                              std::to_string(kDumpDescriptorReserve) + " are kept for the dump";
                }
                if (!refused.empty()) {
                    refusals.happened("refused a connection from process " + std::to_string(client->peer.pid) +
                                          " (user " + std::to_string(client->peer.uid) + "): " + refused,
                                      now);
                    ::close(fd);
                    continue;
                }
            }
            client->lastActivity = now;
            // Copied because `client` is empty after the move into the list. The client is added
            // before the handler is called, so the count it gets includes the new one.
            const PeerCredentials peer = client->peer;
            clients.push_back(std::move(client));
            if (handler.on_client_joined(remaining(), peer) == ServeAnswer::StopServing) return Outcome::Stop;
        }
        return Outcome::Next;
    };
    // Its destructor writes the outstanding summaries on every way out of serve(). It must be
    // declared after the two objects it refers to, so that it is destroyed before them.
    struct SummariesAtTheEnd {
        RepeatedFailure& a;
        RepeatedFailure& b;
        ~SummariesAtTheEnd()
        {
            a.ended(Clock::now());
            b.ended(Clock::now());
        }
    } summaries{acceptFailures, refusals};

    // fds[0] is the listener and fds[i] belongs to polled[i - 1]; both are rebuilt in each pass
    // and must stay in step.
    std::vector<pollfd> fds;
    std::vector<Client*> polled;
    while (!shutdown.load()) {
        // The station's clients first.
        std::stable_partition(clients.begin(), clients.end(), [](const auto& c) { return c->first; });
        if (listenerRests && Clock::now() >= *listenerRests) listenerRests.reset();
        // A resting listener keeps its slot, so the numbering holds, but asks for no events;
        // otherwise its waiting backlog would make poll return at once in every pass.
        fds.assign(1, {fd_, short(listenerRests ? 0 : POLLIN), 0});
        polled.clear();
        for (const auto& c : clients) {
            fds.push_back({c->fd, POLLIN, 0});
            polled.push_back(c.get());
        }
        // The 10 ms wait also bounds how late an idle loop notices `shutdown`, the end of the
        // listener's rest and the clients' time limits.
        int ready = ::poll(fds.data(), fds.size(), 10);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = "poll: " + errno_text(errno);
            closeAll();
            return false;
        }

        // Clients first (the list as it was when polled), then new connections.
        for (size_t i = 1; i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: after a hang-up or error, recv reports it and the
            // client is dropped there.
            if (fds[i].revents == 0 || polled[i - 1]->gone) continue;
            const Outcome outcome = serveClient(*polled[i - 1]);
            if (outcome == Outcome::Fail) {
                closeAll();
                return false;
            }
            if (outcome == Outcome::Stop) {
                closeAll();
                return true;
            }
        }

        if ((fds[0].revents & POLLIN) && acceptNew() == Outcome::Stop) {
            closeAll();
            return true;
        }

        // Silent clients, and clients whose message stays incomplete.
        const auto now = Clock::now();
        for (const auto& c : clients) {
            if (c->gone) continue;
            const bool stale = now - c->lastActivity >= settings.staleTimeout;
            const bool stuck = c->partialSince && now - *c->partialSince >= settings.messageDeadline;
            if (!stale && !stuck) continue;
            // A client that is merely silent goes without a log line.
            if (stuck && !stale)
                log_warn(kTargetChannel, "dropping a client whose message stayed incomplete for " +
                                             std::to_string(settings.messageDeadline.count()) + " ms");
            if (drop(*c)) {
                closeAll();
                return true;
            }
        }
        // Clients are removed only here, once no pointer in `polled` is used any more; erasing
        // earlier would leave the read loop with dangling pointers and break the iteration above.
        std::erase_if(clients, [](const auto& c) { return c->gone; });
    }
    closeAll();
    return true;
}

}  // namespace Mirn::CrashServer
