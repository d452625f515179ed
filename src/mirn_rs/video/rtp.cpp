/*
 * Receives RTP over UDP on a thread of its own and passes whole frames to a callback. Starting
 * sets up a non-blocking socket, an epoll instance and an eventfd, then hands them to the thread,
 * which drains the socket, runs each datagram through the parser and the depacketizer, and calls
 * back when a frame is ready. Stopping clears a shared flag and writes to the eventfd, so a thread
 * blocked in epoll_wait notices it. The handle's mutex guards which receiver is current, while the
 * label has its own mutex because the receive thread reads it too.
 */
#include "mirn_rs/video/rtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mirn_rs/video/depacketizer.h"
#include "mirn_rs/video/rtp_packet.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace mirn_rs::video::rtp {

namespace {

// Larger than any UDP payload over IPv4 (65507 bytes), so recv never cuts a datagram short.
constexpr size_t kDatagramBytes = 65536;
// Room for bursts of packets while the callback runs on the same thread. Linux caps the request at
// its system limit without reporting an error.
constexpr int kReceiveBufferBytes = 10 * 1024 * 1024;

// A hostile or broken sender can fill the log at packet rate: one line a second at most, with
// the number of like failures since the last line.
class RepeatLimiter {
public:
    // The count of suppressed repeats to report, or -1 when this one is suppressed.
    int64_t admit() {
        const auto now = std::chrono::steady_clock::now();
        if (logged_ && now - last_ < std::chrono::seconds(1)) {
            ++suppressed_;
            return -1;
        }
        logged_ = true;
        last_ = now;
        const int64_t count = suppressed_;
        suppressed_ = 0;
        return count;
    }

private:
    // Tells the first failure apart, since last_ holds no real time before it.
    bool logged_ = false;
    std::chrono::steady_clock::time_point last_;
    int64_t suppressed_ = 0;
};

// A result of -1 matches neither branch. The prefix is expanded inside the logging calls, so
// building it, which locks the label, happens only when a line is due.
#define MIRN_RTP_LOG_LIMITED(limiter, LEVEL, prefix, text)                                                  \
    do {                                                                                                    \
        const int64_t repeats = (limiter).admit();                                                          \
        if (repeats == 0) LEVEL("%s%s", prefix, (text).c_str());                                          \
        if (repeats > 0) LEVEL("%s%s (%lld like it since the last report)", prefix, (text).c_str(),      \
                               static_cast<long long>(repeats));                                            \
    } while (0)

// Closes the descriptor on every early return of the start function. After release() the
// destructor does nothing and the caller owns the descriptor.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int out = fd;
        fd = -1;
        return out;
    }
};

// The receive thread owns the socket and the poller and closes both when it ends. The waker
// belongs to RunningRtpReceiver, which still has to write to it.
struct Loop {
    int socket = -1;
    int poller = -1;
    int waker = -1;
};

}  // namespace
namespace rtp_detail {
// The source's name in the loop's error lines; the owner may rename it while the loop runs.
struct RtpLabel {
    std::mutex mutex;
    std::string text;

    // "" or "RTP source <label>: ".
    std::string prefix() {
        // Returns a copy made under the lock, so the text stays valid if the label changes
        // afterwards.
        std::lock_guard lock(mutex);
        return text.empty() ? std::string() : "RTP source " + text + ": ";
    }
};
}  // namespace rtp_detail
using rtp_detail::RtpLabel;
namespace {

// Body of the receive thread. The flag and the label are shared pointers, so they live as long as
// the thread needs them.
void receive_loop(std::shared_ptr<std::atomic<bool>> running, bool h264, Loop loop, FrameCallback callback,
                  void* userData, std::shared_ptr<RtpLabel> label) {
    std::unique_ptr<Depacketizer> depacketizer = h264 ? make_h264_depacketizer() : make_jpeg_depacketizer();
    RtpInOrderParser parser;
    epoll_event events[16];
    std::vector<uint8_t> buffer(kDatagramBytes);
    std::vector<uint8_t> frame;
    RepeatLimiter parseLog, pushLog, socketLog;
    while (running->load()) {
        // Waits without a timeout; only a datagram, a signal or the waker ends the wait. Nothing
        // reads the waker's counter, so it stays readable once written, which is fine because the
        // flag is already false by then.
        const int count = ::epoll_wait(loop.poller, events, 16, -1);
        if (count < 0) {
            if (errno != EINTR) MIRN_LOG_TRACE("Failed to poll network on link: %s", std::strerror(errno));
            continue;
        }
        for (int e = 0; e < count; ++e) {
            if (events[e].data.u32 != 0) continue;  // the waker: the loop condition decides
            // Drains the socket until it would block. The flag is tested for every datagram, so a
            // steady flood cannot hold up a stop.
            while (running->load()) {
                const ssize_t size = ::recv(loop.socket, buffer.data(), buffer.size(), 0);
                if (size < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    // These concern a single call, not the socket, so receiving simply goes on.
                    if (errno == ECONNREFUSED || errno == ECONNRESET || errno == EINTR) continue;
                    const std::string text = std::strerror(errno);
                    MIRN_RTP_LOG_LIMITED(socketLog, MIRN_LOG_ERROR, (label->prefix() + "Socket error: ").c_str(), text);
                    // Keeps a lasting socket error from spinning the thread at full speed.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // Its payload points into buffer, so the depacketizer must be done with the packet
                // before the next recv overwrites it.
                RtpPacket packet;
                std::string error;
                const RtpInOrderParser::Result result =
                    parser.push(buffer.data(), static_cast<size_t>(size), packet, error);
                if (result == RtpInOrderParser::Result::late || result == RtpInOrderParser::Result::rtcp) continue;
                if (result == RtpInOrderParser::Result::error) {
                    MIRN_RTP_LOG_LIMITED(parseLog, MIRN_LOG_DEBUG, (label->prefix() + "Failed to parse packet as RTP: ").c_str(),
                                         error);
                    // Forgets the SSRC and sequence number, so the next valid packet starts a new
                    // stream. The offending packet itself is dropped.
                    parser.reset();
                    continue;
                }
                // After a failure the loop still asks for a frame and then carries on with the
                // next datagram.
                if (!depacketizer->push(packet, error)) {
                    MIRN_RTP_LOG_LIMITED(pushLog, MIRN_LOG_ERROR, (label->prefix() + "Failed to push to depacketizer: ").c_str(),
                                         error);
                }
                if (depacketizer->pull(frame)) {
                    // The data belongs to this loop and is cleared right after the call, so the
                    // callback must copy whatever it wants to keep.
                    callback(userData, frame.data(), static_cast<int32_t>(frame.size()));
                    frame = {};
                }
            }
        }
    }
    ::epoll_ctl(loop.poller, EPOLL_CTL_DEL, loop.socket, nullptr);
    ::close(loop.socket);
    ::close(loop.poller);
}

}  // namespace
namespace rtp_detail {
// Stops and joins the running part's thread; the waker is closed after the join.
struct RunningRtpReceiver {
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<RtpLabel> label;
    std::thread thread;
    int waker = -1;

    RunningRtpReceiver() = default;
    RunningRtpReceiver(const RunningRtpReceiver&) = delete;
    RunningRtpReceiver& operator=(const RunningRtpReceiver&) = delete;
    ~RunningRtpReceiver() { stop(); }

    // Does nothing when the thread was never started or is already joined, so the destructor may
    // follow an explicit stop.
    void stop() {
        if (!thread.joinable()) return;
        // The flag must be cleared before the write; otherwise the thread could wake, still see
        // true and go back to waiting.
        running->store(false);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(waker, &one, sizeof one);
        // Waits for a callback in progress to return.
        thread.join();
        ::close(waker);
        waker = -1;
    }
};
}  // namespace rtp_detail
using rtp_detail::RunningRtpReceiver;
namespace {

bool fail_init(const char* what, const std::string& label) {
    // Saved first, because building and writing the log line may change errno.
    const int error = errno;
    if (label.empty()) {
        MIRN_LOG_ERROR("Failed to init RTP receiver: %s: %s", what, std::strerror(error));
    } else {
        MIRN_LOG_ERROR("Failed to init RTP receiver: %s: %s (source %s)", what, std::strerror(error), label.c_str());
    }
    return false;
}

}  // namespace

struct RtpReceiver {
    std::mutex mutex;
    std::unique_ptr<RunningRtpReceiver> running;
};

struct RtpReceiverHandle {
    std::shared_ptr<RtpReceiver> state;
};

RtpReceiverHandle* rtp_receiver_new() { return new RtpReceiverHandle{std::make_shared<RtpReceiver>()}; }

// Acquires everything before touching the current receiver, so a failure at any step leaves that
// one running. The new thread receives before the old one is joined, so their callbacks can
// overlap briefly when a receiver is replaced.
bool rtp_receiver_start(RtpReceiverHandle* handle, FrameCallback callback, void* userData, uint16_t port,
                        bool h264, const char* label) {
    MIRN_ASSERT(handle != nullptr && callback != nullptr);
    const std::string name = label != nullptr ? label : "";
    FdCloser socket{::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return fail_init("socket", name);
    const int bufferBytes = kReceiveBufferBytes;
    if (::setsockopt(socket.fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes) != 0) {
        return fail_init("receive buffer", name);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail_init("bind", name);
    }
    FdCloser poller{::epoll_create1(EPOLL_CLOEXEC)};
    if (poller.fd < 0) return fail_init("poller", name);
    epoll_event readable{};
    readable.events = EPOLLIN;
    readable.data.u32 = 0;
    if (::epoll_ctl(poller.fd, EPOLL_CTL_ADD, socket.fd, &readable) != 0) return fail_init("register socket", name);
    FdCloser waker{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    if (waker.fd < 0) return fail_init("waker", name);
    epoll_event wake{};
    wake.events = EPOLLIN;
    // The loop tells its two descriptors apart by this number: 0 is the socket, 1 the waker.
    wake.data.u32 = 1;
    if (::epoll_ctl(poller.fd, EPOLL_CTL_ADD, waker.fd, &wake) != 0) return fail_init("register waker", name);

    auto part = std::make_unique<RunningRtpReceiver>();
    part->running = std::make_shared<std::atomic<bool>>(true);
    part->waker = waker.release();
    // From here the descriptors no longer belong to the closers: the thread will close the first
    // two, and stop() closes the waker.
    const Loop loop{socket.release(), poller.release(), part->waker};
    part->label = std::make_shared<RtpLabel>();
    // Needs no lock, as the thread that shares the label does not exist yet.
    part->label->text = name;
    part->thread = std::thread(receive_loop, part->running, h264, loop, callback, userData, part->label);

    std::unique_ptr<RunningRtpReceiver> replaced;
    std::lock_guard lock(handle->state->mutex);
    replaced = std::move(handle->state->running);
    handle->state->running = std::move(part);
    // Joins the old thread while the handle's mutex is held, so other calls on this handle wait
    // until it has ended.
    if (replaced) replaced->stop();
    return true;
}

void rtp_receiver_stop(RtpReceiverHandle* handle) {
    std::lock_guard lock(handle->state->mutex);
    if (handle->state->running) {
        handle->state->running->stop();
        handle->state->running.reset();
    }
}

void rtp_receiver_set_label(RtpReceiverHandle* handle, const char* label) {
    std::lock_guard lock(handle->state->mutex);
    if (!handle->state->running) return;
    // The handle's mutex is taken first, then the label's. The receive loop takes only the
    // label's, so it can still finish while a stop holds the handle's mutex and waits for it.
    std::lock_guard named(handle->state->running->label->mutex);
    handle->state->running->label->text = label != nullptr ? label : "";
}

// True from a successful start until a stop, whether or not packets arrive.
bool rtp_receiver_is_running(RtpReceiverHandle* handle) {
    std::lock_guard lock(handle->state->mutex);
    return handle->state->running != nullptr;
}

void rtp_receiver_free(RtpReceiverHandle* handle) {
    if (handle == nullptr) return;
    // The thread must be joined before the state it was started from is released.
    rtp_receiver_stop(handle);
    delete handle;
}

}  // namespace mirn_rs::video::rtp
