/*
 * Accepts clients on a Unix socket, opens one connection to the sound server for each, and copies
 * bytes both ways from a single thread built around poll. Bytes from a client are gathered into
 * whole packets, so that a command can be shown to the trigger before its packet goes on; bytes
 * from the server pass unread. Other threads reach that thread through one-byte messages on a pipe
 * and through the trigger, which a mutex guards. The constructor starts the thread last, and the
 * destructor joins it before it closes what the thread polls.
 */
#include "support/pulse_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "support/pulse_server.h"

namespace Mirn::TestUtil {
namespace {

// A packet: five big-endian 32-bit words (payload length, channel, offset high and low, flags),
// then the payload. Control packets are on channel 0xFFFFFFFF and carry a tag structure whose
// first value is the command: the tag 'L' (a 32-bit value), then the value, big-endian.
constexpr size_t kDescriptorBytes = 20;
constexpr uint32_t kControlChannel = 0xFFFFFFFFu;
// What the wake-up pipe tells the relay's thread.
constexpr char kStop = 's', kDrop = 'd';

// Copies the bytes because a packet starts wherever the one before it ended, so `p` may be
// unaligned. The caller makes sure that four bytes are there.
uint32_t big_endian_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into a
// false result; SIGPIPE would end the whole test process.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int connect_unix(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Owns both descriptors. The relay holds pairs by unique_ptr, so the vector moves pointers about
// and each descriptor is closed once.
struct Pair {
    int client = -1, server = -1;
    std::vector<uint8_t> fromClient;  // bytes of a packet not yet whole
    ~Pair() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

}  // namespace

PulseRelay::PulseRelay(const PulseServer& server) {
    folder_ = server.folder();
    serverPath_ = server.address().substr(std::string("unix:").size());
    socketPath_ = folder_ + "relay";
    address_ = "unix:" + socketPath_;
    std::ofstream(folder_ + "relay-client.conf") << "autospawn = no\nenable-shm = no\nenable-memfd = no\n";
    // A socket file left by an earlier relay in this folder would make bind fail.
    unlink(socketPath_.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath_.c_str());
    // On failure listenFd_ stays -1 and no thread starts: listening() is then false.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        pipe(wakeFds_) != 0) {
        close(fd);
        return;
    }
    listenFd_ = fd;
    thread_ = std::thread([this] { run(); });
}

// The thread must be gone before the descriptors close, since it polls them by number.
PulseRelay::~PulseRelay() {
    if (thread_.joinable()) {
        signal(kStop);
        thread_.join();
    }
    if (listenFd_ >= 0) close(listenFd_);
    for (int fd : wakeFds_) {
        if (fd >= 0) close(fd);
    }
    unlink(socketPath_.c_str());
}

// Writes the same three variables as PulseServer::useInThisProcess, replacing their values: the
// later call wins.
void PulseRelay::useInThisProcess() const {
    setenv("PULSE_SERVER", address_.c_str(), 1);
    setenv("PULSE_COOKIE", (folder_ + "cookie").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (folder_ + "relay-client.conf").c_str(), 1);
}

void PulseRelay::signal(char what) { [[maybe_unused]] const ssize_t n = write(wakeFds_[1], &what, 1); }

// Returns once the request is in the pipe; the connections close a little later, on the relay's
// thread.
void PulseRelay::dropConnections() { signal(kDrop); }

void PulseRelay::setTrigger(Trigger trigger) {
    std::lock_guard<std::mutex> lock(triggerMutex_);
    trigger_ = std::move(trigger);
}

void PulseRelay::run() {
    std::vector<std::unique_ptr<Pair>> pairs;
    uint8_t buffer[65536];
    while (true) {
        // Rebuilt each turn: the pipe, the listening socket, then two entries a pair. Pair 1 has
        // its client at 2 + 2 * 1 = 4 and its server at 5.
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& p : pairs) {
            fds.push_back({p->client, POLLIN, 0});
            fds.push_back({p->server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) {
            char what = kStop;
            if (read(wakeFds_[0], &what, 1) != 1 || what == kStop) return;
            pairs.clear();  // kDrop
            continue;
        }
        // Takes one client a turn. Data waiting on other connections is not lost by starting over,
        // as poll reports it again.
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connect_unix(serverPath_) : -1;
            if (server >= 0) {
                auto pair = std::make_unique<Pair>();
                pair->client = client;
                pair->server = server;
                pairs.push_back(std::move(pair));
            } else if (client >= 0) {
                close(client);  // no server: the client sees the connection refused at once
            }
            continue;  // the descriptors changed
        }
        std::vector<size_t> finished;
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = *pairs[i];
            const pollfd& fromClient = fds[2 + 2 * i];
            const pollfd& fromServer = fds[3 + 2 * i];
            bool open = true;
            // Any event leads to a read, so a hang-up or an error shows as a result of 0 or less
            // and ends the pair.
            if (fromServer.revents != 0) {
                const ssize_t n = read(p.server, buffer, sizeof buffer);
                open = n > 0 && write_all(p.client, buffer, static_cast<size_t>(n));
            }
            if (open && fromClient.revents != 0) {
                const ssize_t n = read(p.client, buffer, sizeof buffer);
                open = n > 0;
                if (open) p.fromClient.insert(p.fromClient.end(), buffer, buffer + n);
                // Whole packets go on one by one, each control packet's command seen first.
                size_t at = 0;
                while (open && p.fromClient.size() - at >= kDescriptorBytes) {
                    const uint8_t* packet = p.fromClient.data() + at;
                    // With a payload of 10 bytes the packet is 30 long; if only 25 have come, they
                    // stay until a later read brings the rest.
                    const size_t length = kDescriptorBytes + big_endian_at(packet);
                    if (p.fromClient.size() - at < length) break;
                    if (big_endian_at(packet + 4) == kControlChannel && length >= kDescriptorBytes + 5 &&
                        packet[kDescriptorBytes] == 'L') {
                        // Copied under the lock but called without it, so a trigger may itself
                        // call setTrigger.
                        Trigger trigger;
                        {
                            std::lock_guard<std::mutex> lock(triggerMutex_);
                            trigger = trigger_;
                        }
                        if (trigger) trigger(big_endian_at(packet + kDescriptorBytes + 1));
                    }
                    // If the trigger has just killed the server, this fails and the pair is
                    // closed, which ends the client's connection too.
                    open = write_all(p.server, packet, length);
                    at += length;
                }
                p.fromClient.erase(p.fromClient.begin(), p.fromClient.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (!open) finished.push_back(i);
        }
        // From the back, so that the remaining indices stay right: with 1 and 3 finished, erasing
        // 1 first would move pair 3 to place 2.
        for (auto it = finished.rbegin(); it != finished.rend(); ++it) pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

}  // namespace Mirn::TestUtil
