#include "crash_handler_server/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "crash_handler_server/log.h"
#include "platform/platform.h"
#include "utils/str.h"

namespace Mirn::CrashServer {

namespace {

void put_u32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

uint32_t get_u32(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

std::string errno_text(int code)
{
    return Platform::system_error_message(code);
}

bool send_all(int fd, const std::string& data, std::string& error)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = errno_text(n < 0 ? errno : EPIPE);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at end of stream or on a failed (or timed-out) read.
bool recv_exact(int fd, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, buffer + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

struct Client {
    int fd;
    std::chrono::steady_clock::time_point lastActivity;
};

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
    r.exception_pointers = uint64_t(get_u32(body.data())) | (uint64_t(get_u32(body.data() + 4)) << 32);
    r.process_id = get_u32(body.data() + 8);
    r.thread_id = get_u32(body.data() + 12);
    r.exception_code = get_u32(body.data() + 16);
    return r;
}

bool check_private_folder(const std::string& folder, std::string& error)
{
    struct stat st{};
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
    if (runtime && !runtime->empty() && runtime->front() == '/') {
        folder = *runtime;
        if (folder.back() != '/') folder += '/';
        folder += "mirn";
    } else {
        folder = Platform::temp_dir() + "mirn-" + std::to_string(::geteuid());
    }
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
    if (path.size() > kMaxSocketPathBytes) {
        error = "specified path is too long";
        return std::nullopt;
    }
    // Only the station's own user may reach the socket: its folder must be ours and closed to
    // others (a socket's own mode is not honoured everywhere).
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (!check_private_folder(folder, error)) return std::nullopt;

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
    if (fd_ >= 0) ::close(fd_);
}

bool ChannelEndpoint::serve(ChannelHandler& handler, const std::atomic<bool>& shutdown, const ServeSettings& settings,
                            std::string& error)
{
    const std::chrono::milliseconds staleTimeout = settings.staleTimeout;
    using Clock = std::chrono::steady_clock;
    std::vector<Client> clients;
    auto closeAll = [&] {
        for (Client& c : clients) ::close(c.fd);
        clients.clear();
    };

    while (!shutdown.load()) {
        std::vector<pollfd> fds;
        fds.push_back({fd_, POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        int ready = ::poll(fds.data(), fds.size(), 10);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = "poll: " + errno_text(errno);
            closeAll();
            return false;
        }

        // Clients first (the list as it was when polled), then new connections.
        std::vector<int> toDrop;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            int fd = fds[i].fd;
            for (Client& c : clients)
                if (c.fd == fd) c.lastActivity = Clock::now();
            char header[8];
            if (!recv_exact(fd, header, sizeof header)) {
                toDrop.push_back(fd);
                continue;
            }
            uint32_t kind = get_u32(header);
            uint32_t length = get_u32(header + 4);
            if (length > kMaxBodyBytes) {
                log_warn(kTargetChannel, "dropping a client that announced a body of " + std::to_string(length) +
                                             " bytes");
                toDrop.push_back(fd);
                continue;
            }
            std::string body(length, '\0');
            if (length > 0 && !recv_exact(fd, body.data(), length)) {
                toDrop.push_back(fd);
                continue;
            }
            if (kind == DUMP_REQUEST_KIND) {
                std::erase_if(clients, [fd](const Client& c) { return c.fd == fd; });
                if (body.size() < kDumpRequestSize) {
                    error = "dump request of " + std::to_string(body.size()) + " bytes, expected 20";
                    ::close(fd);
                    closeAll();
                    return false;
                }
                DumpRequest request = decode_dump_request(body);
                PeerCredentials peer;
                ucred cred{};
                socklen_t credLength = sizeof cred;
                if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) == 0) {
                    peer.pid = cred.pid;
                    peer.uid = cred.uid;
                }
                std::string dumpError;
                std::optional<DumpFile> file = handler.create_dump_file(request, peer, dumpError);
                ServeAnswer answer = ServeAnswer::KeepServing;
                if (!file) {
                    log_error(kTargetChannel, "failed to capture minidump: " + dumpError);
                } else {
                    std::string writeError;
                    if (settings.writeDump && settings.writeDump(file->fd(), request, writeError)) {
                        answer = handler.on_dump_written(std::move(file), {});
                    } else {
                        if (!settings.writeDump) writeError = "no dump writer";
                        file.reset();  // the file stays as the writer left it
                        answer = handler.on_dump_written(std::nullopt, writeError);
                    }
                }
                std::string sendError;
                if (!send_all(fd, encode_header(DUMP_ACK_KIND, 0), sendError))
                    log_error(kTargetChannel, "failed to send ack: " + sendError);
                ::close(fd);
                if (answer == ServeAnswer::StopServing) {
                    closeAll();
                    return true;
                }
                if (handler.on_client_left(clients.size()) == ServeAnswer::StopServing) {
                    closeAll();
                    return true;
                }
                continue;
            }
            if (kind == PING_KIND) {
                std::string sendError;
                if (!send_all(fd, encode_header(PONG_KIND, 0), sendError)) {
                    log_error(kTargetChannel, "failed to send PONG: " + sendError);
                    toDrop.push_back(fd);
                }
                continue;
            }
            if (kind == PONG_KIND || kind == DUMP_ACK_KIND) continue;
            handler.on_client_message(kind - USER_KIND_OFFSET, body);
        }
        for (int fd : toDrop) {
            auto it = std::find_if(clients.begin(), clients.end(), [fd](const Client& c) { return c.fd == fd; });
            if (it == clients.end()) continue;
            ::close(fd);
            clients.erase(it);
            if (handler.on_client_left(clients.size()) == ServeAnswer::StopServing) {
                closeAll();
                return true;
            }
        }

        if (fds[0].revents & POLLIN) {
            while (true) {
                int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    log_error(kTargetChannel, "failed to accept socket connection: " + errno_text(errno));
                    break;
                }
                // A client that stops half-way through a message must not hold the loop.
                timeval timeout{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                clients.push_back({fd, Clock::now()});
                if (handler.on_client_joined(clients.size()) == ServeAnswer::StopServing) {
                    closeAll();
                    return true;
                }
            }
        }

        auto now = Clock::now();
        size_t before = clients.size();
        std::erase_if(clients, [&](const Client& c) {
            if (now - c.lastActivity < staleTimeout) return false;
            ::close(c.fd);
            return true;
        });
        if (clients.size() != before && handler.on_client_left(clients.size()) == ServeAnswer::StopServing) {
            closeAll();
            return true;
        }
    }
    closeAll();
    return true;
}

}  // namespace Mirn::CrashServer
