/*
 * Runs one RTSP session from connect to teardown. It asks for the stream's description over TCP,
 * picks a video stream, binds two UDP ports, and sends SETUP and PLAY; then a single loop turns
 * RTP packets into frames for the callback, sends keep-alives and watches for silence. All steps
 * share the TCP connection, the reply reader and the CSeq counter, and they must run in that
 * order, since each uses what the one before it learned. A stop ends the session without an error,
 * while the server hanging up counts as an error.
 */
#include "mirn_rs/video/rtsp_session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mirn_rs/video/depacketizer.h"
#include "mirn_rs/video/rtp_packet.h"
#include "mirn_rs/video/rtsp_auth.h"
#include "mirn_rs/video/rtsp_message.h"
#include "mirn_rs/video/sdp.h"
#include "mirn_rs/video/stop_signal.h"
#include "utils/log.h"
#include "utils/own_stall.h"

namespace mirn_rs::video::rtsp {

namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kNoStream = "No compatible video stream was found. Are you using the correct codec?";
// Larger than any UDP payload, so a datagram is never cut short on receipt.
constexpr size_t kDatagramBytes = 65536;
// Room for bursts of packets while this thread is busy, for instance in the callback. The kernel
// may grant less than is asked for.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
constexpr uint16_t kDefaultPort = 554;

enum Token : uint32_t { kStopToken = 0, kTcpToken = 1, kRtpToken = 2, kRtcpToken = 3 };

// Sole owner of a file descriptor: a move leaves -1 behind, so that each descriptor is closed
// once.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Reads errno, so it must be called before anything else can change it.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The outcome of one phase: go on, stop seen (success), or fail with a text.
struct Outcome {
    // A stop is kept apart from an error so that callers can pass either one up unchanged; a
    // default Outcome means go on.
    bool stopped = false;
    std::optional<std::string> error;
    bool ok() const { return !stopped && !error; }
    static Outcome stop() { return {true, std::nullopt}; }
    static Outcome fail(std::string text) { return {false, std::move(text)}; }
};

// The URL of a stream's or the session's control attribute, against the description's base.
std::string resolve_control(const std::string& base, const std::string& control) {
    // An absent control or "*" means the base URL itself.
    if (control.empty() || control == "*") return base;
    if (control.rfind("rtsp://", 0) == 0 || control.rfind("rtsps://", 0) == 0 || control.rfind("RTSP://", 0) == 0) {
        return control;
    }
    if (!base.empty() && base.back() == '/') return base + control;
    return base + "/" + control;
}

// NAL unit types in an Annex B access unit.
bool has_nal_type(const std::vector<uint8_t>& frame, uint8_t type) {
    // The bound keeps the byte after the start code, which holds the type, inside the frame.
    for (size_t i = 0; i + 3 < frame.size(); ++i) {
        // The three-byte pattern also finds four-byte start codes, one position later.
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
            // The type is in the low five bits: 0x67 gives 7 (sequence parameter set), 0x65 gives
            // 5 (key frame slice).
            if ((frame[i + 3] & 0x1F) == type) return true;
            i += 2;
        }
    }
    return false;
}

// Two digits for each byte asked for: 8 gives 16 characters. The generator is seeded once per
// thread.
std::string random_hex(size_t bytes) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes * 2; ++i) out.push_back(kHex[generator() & 15]);
    return out;
}

// State of one session, for a single call of run. It holds references to the arguments, the stop
// signal and the timing, so these must outlive it.
class Session {
public:
    Session(const SessionArgs& args, const StopReceiver& stop, const SessionTiming& timing)
        : args_(args), stop_(stop), timing_(timing) {}
    // Whichever way run ends, the teardown and the closing of the sockets happen here.
    ~Session() { close(); }

    std::optional<std::string> run();

private:
    Outcome open();
    Outcome connectTcp();
    Outcome waitReadable(int fd, Clock::time_point deadline, bool writable = false);
    Outcome sendAll(const std::string& bytes, Clock::time_point deadline);
    Outcome request(const std::string& method, const std::string& url, Headers headers, RtspResponse& response);
    Outcome readResponse(uint32_t cseq, Clock::time_point deadline, RtspResponse& response);
    Outcome bindUdpPair();
    Outcome setup(const std::string& url, RtspResponse& response);
    std::optional<std::string> frameLoop();
    void close();

    std::optional<std::string> credentialHeader(const std::string& method, const std::string& url);
    void sendKeepAlive();
    bool fromServer(const sockaddr_storage& from) const;

    // One item of the frame stream, or nothing (nothing ready yet).
    enum class ItemKind { none, frame, other, end, error };
    ItemKind nextItem(std::string& error);

    const SessionArgs& args_;
    const StopReceiver& stop_;
    const SessionTiming& timing_;

    Fd poller_;
    Fd tcp_, rtp_, rtcp_;
    // Address of the connected peer. It decides the family of the UDP sockets and which senders
    // are listened to.
    sockaddr_storage server_{};
    socklen_t serverLength_ = 0;
    uint16_t rtpPort_ = 0;
    // Used during the requests and later in the frame loop, so a reply that is only partly read
    // when PLAY succeeds is completed there.
    RtspResponseReader reader_;
    // Raised before each request, keep-alives and TEARDOWN included, so no two requests of a
    // session carry the same number and replies can be told apart.
    uint32_t cseq_ = 0;
    std::string user_, password_;
    // Empty until the server answers 401. From then on requests carry credentials at the first
    // attempt, which saves a round trip.
    std::optional<AuthChallenge> challenge_;
    unsigned nonceCount_ = 0;
    // Empty until SETUP succeeds in naming a session; afterwards it goes into every request and
    // makes close send a TEARDOWN.
    std::string sessionId_;
    std::string playUrl_;
    std::chrono::seconds keepAlive_{30};
    Clock::time_point nextKeepAlive_;

    std::unique_ptr<rtp::Depacketizer> depacketizer_;
    rtp::RtpInOrderParser parser_;
    std::vector<uint8_t> datagram_ = std::vector<uint8_t>(kDatagramBytes);
    std::vector<uint8_t> frame_;
    std::vector<std::vector<uint8_t>> parameterSets_;
    bool needParameterSets_ = false;
    // Drops since the last log line, not since the start.
    uint64_t droppedPackets_ = 0;
    Clock::time_point lastDropReport_{};
};

// Waits on one descriptor and the stop signal together, with a poller of its own because the
// session's poller is set up only after PLAY. An error or hang-up on the descriptor also counts as
// ready; the caller learns of it from its next socket call.
Outcome Session::waitReadable(int fd, Clock::time_point deadline, bool writable) {
    Fd poller(::epoll_create1(EPOLL_CLOEXEC));
    if (poller.fd < 0) return Outcome::fail(errno_text("poller"));
    epoll_event event{};
    event.events = writable ? EPOLLOUT : EPOLLIN;
    event.data.u32 = 1;
    ::epoll_ctl(poller.fd, EPOLL_CTL_ADD, fd, &event);
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN;
    stopEvent.data.u32 = 0;
    ::epoll_ctl(poller.fd, EPOLL_CTL_ADD, stop_.fd(), &stopEvent);
    for (;;) {
        // Looked at before the deadline, so a stop that comes together with a timeout ends the
        // session without an error.
        if (stop_.given()) return Outcome::stop();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - timing_.clock());
        if (left.count() <= 0) return Outcome::fail("RTSP request timed out");
        epoll_event events[2];
        // One millisecond is added because the conversion rounds down: 250.7 ms left becomes 250
        // and waits 251, instead of waking just too early. The cap of a second has the deadline
        // checked again on the session's own clock, which may run differently from the kernel's.
        const int count = ::epoll_wait(poller.fd, events, 2, static_cast<int>(std::min<int64_t>(left.count() + 1, 1000)));
        // An interrupted wait returns -1; the loop below then does nothing and the wait starts
        // again.
        if (count < 0 && errno != EINTR) return Outcome::fail(errno_text("poll"));
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u32 == 1) return {};
        }
    }
}

// Tries the host's addresses in the order the resolver gives them and keeps the first that accepts
// the connection.
Outcome Session::connectTcp() {
    const Url& url = args_.url;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(url.port.value_or(kDefaultPort));
    const std::string host = url.hostForLookup();
    if (const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
        return Outcome::fail("Failed to resolve " + host + ": " + ::gai_strerror(status));
    }
    // Frees the address list on every way out of the function.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    std::string lastError = "no address";
    // Taken after the name lookup and shared by all addresses, so a long list does not lengthen
    // the wait.
    const Clock::time_point deadline = timing_.clock() + timing_.requestTimeout;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        Fd socket(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        // On a non-blocking socket, EINPROGRESS means that the connection is being made; the wait
        // below sees it finish.
        if (::connect(socket.fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = std::strerror(errno);
            continue;
        }
        const Outcome waited = waitReadable(socket.fd, deadline, true);
        // A timeout or stop ends the whole attempt, as no time would be left for a further
        // address.
        if (!waited.ok()) return waited;
        // A socket becomes writable when the attempt is over, whether or not it succeeded;
        // SO_ERROR tells which. Without this check a refused connection would pass for an open
        // one.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            lastError = std::strerror(error);
            continue;
        }
        // Requests are small and each waits for its reply, so they are sent at once rather than
        // held back to be joined with later data.
        const int one = 1;
        ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serverLength_ = sizeof server_;
        ::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&server_), &serverLength_);
        tcp_ = std::move(socket);
        return {};
    }
    // Names only the failure of the address tried last.
    return Outcome::fail("Failed to connect to " + url.host + ":" + port + ": " + lastError);
}

Outcome Session::sendAll(const std::string& bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a connection closed by the server an error here instead of a SIGPIPE,
        // which by default ends the process. The kernel may take only part of the bytes, hence the
        // loop.
        const ssize_t n = ::send(tcp_.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // The send buffer is full: wait for room, within the request's deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Outcome waited = waitReadable(tcp_.fd, deadline, true);
            if (!waited.ok()) return waited;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return Outcome::fail(errno_text("RTSP connection lost"));
    }
    return {};
}

Outcome Session::readResponse(uint32_t cseq, Clock::time_point deadline, RtspResponse& response) {
    for (;;) {
        // The reader is asked before the socket, because an earlier read may already have brought
        // this reply along.
        std::string error;
        switch (reader_.next(response, error)) {
            case RtspResponseReader::Result::error: return Outcome::fail("Bad RTSP reply: " + error);
            case RtspResponseReader::Result::response:
                if (response.cseq() == static_cast<int64_t>(cseq)) return {};
                continue;  // a late reply to a keep-alive
            // This break leaves only the switch and goes on to read the socket, while the continue
            // above asks the reader again.
            case RtspResponseReader::Result::need_more: break;
        }
        // Acknowledge at once: a server that writes a reply in pieces otherwise waits for our
        // delayed acknowledgement before it sends the rest.
        const int one = 1;
        ::setsockopt(tcp_.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const Outcome waited = waitReadable(tcp_.fd, deadline);
        if (!waited.ok()) return waited;
        uint8_t buffer[16384];
        const ssize_t n = ::recv(tcp_.fd, buffer, sizeof buffer, 0);
        if (n == 0) return Outcome::fail("RTSP connection closed by the server");
        if (n < 0) {
            // Nothing to read after all. The next pass waits again under the same deadline.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return Outcome::fail(errno_text("RTSP connection lost"));
        }
        reader_.append(buffer, static_cast<size_t>(n));
    }
}

// Builds a new header for every request, since a Digest answer covers the method and the URL. The
// count rises with each one: the first answer under a nonce has 1, the next 2.
std::optional<std::string> Session::credentialHeader(const std::string& method, const std::string& url) {
    if (!challenge_) return std::nullopt;
    return authorization(*challenge_, user_, password_, method, url, ++nonceCount_, random_hex(8));
}

// Sends a request and waits for its reply, with a second attempt when the first is answered by
// 401. Success means a status from 200 to 299; a redirect is a failure like any other status. On
// success the response holds the reply to the last attempt.
Outcome Session::request(const std::string& method, const std::string& url, Headers headers, RtspResponse& response) {
    if (!sessionId_.empty()) headers.emplace_back("Session", sessionId_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A fresh copy for each attempt, so the retry does not also carry the Authorization header
        // that was refused.
        Headers all = headers;
        if (std::optional<std::string> credentials = credentialHeader(method, url)) {
            all.emplace_back("Authorization", std::move(*credentials));
        }
        const uint32_t cseq = ++cseq_;
        // Each attempt has its own deadline, so a request that is challenged can take up to twice
        // the timeout.
        const Clock::time_point deadline = timing_.clock() + timing_.requestTimeout;
        if (Outcome sent = sendAll(format_request(method, url, cseq, all), deadline); !sent.ok()) return sent;
        if (Outcome read = readResponse(cseq, deadline, response); !read.ok()) return read;
        if (response.status == 401 && attempt == 0 && (!user_.empty() || !password_.empty())) {
            std::optional<AuthChallenge> challenge = choose_challenge(response.headers_named("WWW-Authenticate"));
            if (!challenge) break;
            // A fresh nonce from the server is answered once; the same challenge twice means the
            // credentials are wrong.
            const bool same = challenge_ && challenge_->digest == challenge->digest && challenge_->nonce == challenge->nonce;
            // Say nonce a was answered for DESCRIBE. A 401 to PLAY with nonce b is a new challenge
            // and is answered; one with nonce a again is a refusal. Basic has no nonce, so a
            // second Basic challenge always counts as the same.
            if (same) break;
            challenge_ = std::move(challenge);
            // The count belongs to the nonce and starts over with a new one.
            nonceCount_ = 0;
            continue;
        }
        break;
    }
    if (response.status < 200 || response.status > 299) {
        return Outcome::fail(method + " " + url + " failed: " + std::to_string(response.status) + " " + response.reason);
    }
    return {};
}

// Binds an even port for RTP and the odd one above it for RTCP, the usual pairing. Ports are drawn
// at random, so several receivers on one machine seldom meet.
Outcome Session::bindUdpPair() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    // The server sends to the address its TCP connection came from, so the UDP sockets must be of
    // the same family.
    const int family = server_.ss_family == AF_INET6 ? AF_INET6 : AF_INET;
    auto bind_to = [&](int fd, uint16_t port) {
        if (family == AF_INET6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_any;
            return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    // Half the port number is drawn and then doubled: 25000 gives the pair 50000 and 50001. The
    // largest draw, 32766, gives 65532 and 65533, so the upper port stays within range.
    std::uniform_int_distribution<int> evenPort(49152 / 2, 65534 / 2 - 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto port = static_cast<uint16_t>(evenPort(generator) * 2);
        Fd rtp(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        Fd rtcp(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (rtp.fd < 0 || rtcp.fd < 0) return Outcome::fail(errno_text("UDP socket"));
        // If either port is taken, both sockets are closed at the end of this pass and another
        // pair is tried.
        if (!bind_to(rtp.fd, port) || !bind_to(rtcp.fd, static_cast<uint16_t>(port + 1))) continue;
        const int bytes = kReceiveBufferBytes;
        ::setsockopt(rtp.fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        rtp_ = std::move(rtp);
        rtcp_ = std::move(rtcp);
        rtpPort_ = port;
        return {};
    }
    return Outcome::fail("No free pair of UDP ports for RTP and RTCP");
}

Outcome Session::setup(const std::string& url, RtspResponse& response) {
    // The ports must be bound first: their numbers go into the request, and packets sent right
    // after PLAY then wait in the socket until the frame loop reads them.
    if (Outcome bound = bindUdpPair(); !bound.ok()) return bound;
    const std::string transport = "RTP/AVP/UDP;unicast;client_port=" + std::to_string(rtpPort_) + "-" +
                                  std::to_string(rtpPort_ + 1);
    if (Outcome done = request("SETUP", url, {{"Transport", transport}}, response); !done.ok()) return done;
    const std::optional<std::string_view> session = response.header("Session");
    if (!session || session->empty()) return Outcome::fail("SETUP reply without a session");
    const std::string_view value = *session;
    const size_t semicolon = value.find(';');
    // "1234;timeout=90" gives the session 1234; without a semicolon the whole value is the
    // session. It is stored before the transport is checked, so a reply refused further down still
    // leads to a TEARDOWN.
    sessionId_ = std::string(trim(value.substr(0, semicolon)));
    if (sessionId_.empty() || sessionId_.size() > 256) return Outcome::fail("SETUP reply with a bad session");
    int timeout = 60;
    if (const size_t at = value.find("timeout="); at != std::string_view::npos) {
        timeout = std::atoi(std::string(value.substr(at + 8, 6)).c_str());
        // Text that is not a number reads as 0 and so falls back to 60 seconds, like a missing
        // timeout.
        if (timeout <= 0) timeout = 60;
    }
    // Half the server's timeout, so that a keep-alive arrives well before it runs out. A timeout
    // of 20 gives 10 seconds, 90 is first lowered to 60 and gives 30, and 1 is raised from 0 to 1.
    keepAlive_ = std::chrono::seconds(std::max(1, std::min(timeout, 60) / 2));
    const std::optional<std::string_view> reply = response.header("Transport");
    if (!reply) return Outcome::fail("SETUP reply without a transport");
    const std::string_view answer = *reply;
    // Only the two bound UDP sockets are read for media, so a server that answers with TCP,
    // interleaved or multicast delivery could never be heard. Plain "RTP/AVP" is accepted, as it
    // means UDP.
    if (answer.find("RTP/AVP") == std::string_view::npos || answer.find("RTP/AVP/TCP") != std::string_view::npos ||
        answer.find("interleaved") != std::string_view::npos || answer.find("multicast") != std::string_view::npos) {
        return Outcome::fail("Unusable transport in the SETUP reply: " + std::string(answer.substr(0, 200)));
    }
    return {};
}

// Compares the address but not the port, so the server may send its media from any port.
bool Session::fromServer(const sockaddr_storage& from) const {
    if (from.ss_family != server_.ss_family) return false;
    if (from.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(server_).sin_addr.s_addr;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(server_).sin6_addr, sizeof(in6_addr)) == 0;
}

void Session::sendKeepAlive() {
    // OPTIONS is the request every server answers; its reply is read and dropped by the frame loop.
    const std::string url = playUrl_;
    Headers headers{{"Session", sessionId_}};
    if (std::optional<std::string> credentials = credentialHeader("OPTIONS", url)) {
        headers.emplace_back("Authorization", std::move(*credentials));
    }
    const std::string bytes = format_request("OPTIONS", url, ++cseq_, headers);
    // Sent without waiting, as this runs in the frame loop, where a wait would hold up the frames.
    // The result is ignored because a broken connection shows itself at the next read.
    [[maybe_unused]] const ssize_t sent = ::send(tcp_.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

Session::ItemKind Session::nextItem(std::string& error) {
    // Frames that are already complete go out before more packets are taken in.
    if (depacketizer_->pull(frame_)) return ItemKind::frame;
    // RTSP connection: keep-alive replies and the server's hang-up.
    for (;;) {
        uint8_t buffer[4096];
        const ssize_t n = ::recv(tcp_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // The server closed the connection. Without it the session cannot be kept alive, so the
        // stream counts as ended.
        if (n == 0) return ItemKind::end;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            error = errno_text("RTSP connection lost");
            return ItemKind::error;
        }
        reader_.append(buffer, static_cast<size_t>(n));
        RtspResponse reply;
        // One read can bring several replies. All are taken out and none is looked at; they are
        // read only to keep the connection in step.
        for (;;) {
            const RtspResponseReader::Result result = reader_.next(reply, error);
            if (result == RtspResponseReader::Result::error) {
                error = "Bad RTSP reply: " + error;
                return ItemKind::error;
            }
            if (result == RtspResponseReader::Result::need_more) break;
        }
    }
    // RTCP: sender reports are items of their own; a BYE ends the stream.
    for (;;) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(rtcp_.fd, datagram_.data(), datagram_.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Any failure here, usually an empty queue, just moves on to the media socket.
        if (n < 0) break;
        if (!fromServer(from) || !rtp::is_rtcp(datagram_.data(), static_cast<size_t>(n))) continue;
        // Walk the compound packet for a BYE (packet type 203).
        size_t at = 0;
        // Each part needs its four-byte header inside the datagram.
        while (at + 4 <= static_cast<size_t>(n)) {
            if (datagram_[at + 1] == 203) return ItemKind::end;
            // The length field counts 32-bit words less one: 6 stands for 28 bytes. A step is
            // therefore at least 4 bytes, and the walk always ends.
            at += (static_cast<size_t>((datagram_[at + 2] << 8) | datagram_[at + 3]) + 1) * 4;
        }
        // Lets the frame loop restart its timer for silence; the time since the last frame is
        // checked there separately.
        return ItemKind::other;
    }
    // RTP: packets until one completes a frame.
    for (;;) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(rtp_.fd, datagram_.data(), datagram_.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            // The queue is empty, so the frame loop may sleep until something arrives.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ItemKind::none;
            if (errno == ECONNREFUSED) continue;
            error = errno_text("UDP receive failed");
            return ItemKind::error;
        }
        if (!fromServer(from)) continue;  // only the server feeds this port
        rtp::RtpPacket packet;
        const rtp::RtpInOrderParser::Result result = parser_.push(datagram_.data(), static_cast<size_t>(n), packet, error);
        // Late packets and stray RTCP are passed over without being counted as dropped.
        if (result == rtp::RtpInOrderParser::Result::late || result == rtp::RtpInOrderParser::Result::rtcp) continue;
        bool dropped = result == rtp::RtpInOrderParser::Result::error;
        // Forgets the parser's state, so that one bad packet does not end the session; reading
        // goes on with the next one.
        if (dropped) parser_.reset();
        // A packet that failed to parse never reaches the depacketizer.
        if (!dropped && !depacketizer_->push(packet, error)) dropped = true;
        if (dropped) {
            ++droppedPackets_;
            const Clock::time_point now = Clock::now();
            // At most one line a second, however many packets are lost; the count covers those
            // since the last line.
            if (now - lastDropReport_ >= std::chrono::seconds(1)) {
                MIRN_LOG_DEBUG("Dropped %llu RTP packets, the last: %s", static_cast<unsigned long long>(droppedPackets_),
                               error.c_str());
                droppedPackets_ = 0;
                lastDropReport_ = now;
            }
        }
        if (depacketizer_->pull(frame_)) return ItemKind::frame;
    }
}

// Delivers frames until a stop, which returns nothing, or an error. Two limits apply: one restarts
// with every item, RTCP included, and the other runs from the last frame, so a server that sends
// reports but no pictures does not pass for a working one.
std::optional<std::string> Session::frameLoop() {
    Clock::time_point lastFrame = timing_.clock();
    nextKeepAlive_ = lastFrame + keepAlive_;
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::vector<uint8_t> withParameterSets;
    // A wait that this station's own stand-still made long is not the server's fault: the server
    // is given its whole time again from now (only on the real clock, which the stand-still
    // watch reads).
    const auto stoodStillItself = [this](Clock::time_point since) {
        // With a clock put in by a test, real stand-still times would mean nothing, so they are
        // not asked for.
        if (timing_.clock != &std::chrono::steady_clock::now) return false;
        const Clock::time_point now = Clock::now();
        if (!Mirn::gap_was_own_stall(since, now)) return false;
        MIRN_LOG_INFO("RTSP: nothing came for %.2f s while this station itself stood still: the server is waited for "
                      "anew",
                      std::chrono::duration<double>(now - since).count());
        return true;
    };
    for (;;) {
        // Set anew each time an item was handled, as the inner loop is left after every item.
        Clock::time_point timerEnd = timing_.clock() + timing_.frameTimeout;
        for (;;) {
            // Three sources, looked at from a random one on: the stop signal, the timer, the next item.
            const int first = static_cast<int>(generator() % 3);
            std::string error;
            ItemKind item = ItemKind::none;
            bool decided = false;
            // With a start at 2 the order is item, stop, timer. A found item ends the round, so
            // under a fixed order that began with items a busy stream could keep the stop signal
            // from ever being seen.
            for (int i = 0; i < 3 && !decided; ++i) {
                switch ((first + i) % 3) {
                    case 0:
                        if (stop_.given()) return std::nullopt;
                        break;
                    case 1:
                        if (timing_.clock() >= timerEnd) {
                            // Subtracting the timeout gives back the moment at which this timer
                            // was started, which is the beginning of the silence.
                            if (!stoodStillItself(timerEnd - timing_.frameTimeout))
                                return std::string("RTSP connection timed out");
                            lastFrame = timing_.clock();
                            timerEnd = lastFrame + timing_.frameTimeout;
                        }
                        break;
                    case 2:
                        item = nextItem(error);
                        decided = item != ItemKind::none;
                        break;
                }
            }
            if (decided) {
                // Checked for every kind of item and before a frame is delivered: a frame that
                // comes after too long a gap ends the session instead of hiding the gap.
                if (frame_gap_exceeded(lastFrame, timing_.clock(), timing_.frameTimeout)) {
                    if (!stoodStillItself(lastFrame)) return std::string("RTSP connection timed out");
                    lastFrame = timing_.clock();
                }
                // An orderly end is reported as an error text too, as only a stop may end the
                // session quietly.
                if (item == ItemKind::end) return std::string("EOF");
                if (item == ItemKind::error) return error;
                if (item == ItemKind::frame) {
                    lastFrame = timing_.clock();
                    const std::vector<uint8_t>* deliver = &frame_;
                    // The stream brings its own parameter sets, so those of the description are
                    // not needed.
                    if (needParameterSets_ && has_nal_type(frame_, 7)) needParameterSets_ = false;
                    if (needParameterSets_ && has_nal_type(frame_, 5)) {
                        // The stream carries its parameter sets only in the description: they go
                        // before the first key frame, or no decoder can start.
                        withParameterSets.clear();
                        for (const std::vector<uint8_t>& set : parameterSets_) {
                            // Each set gets a start code of its own, as the sets are stored
                            // without one and the frame is in Annex B form.
                            withParameterSets.insert(withParameterSets.end(), {0, 0, 0, 1});
                            withParameterSets.insert(withParameterSets.end(), set.begin(), set.end());
                        }
                        withParameterSets.insert(withParameterSets.end(), frame_.begin(), frame_.end());
                        deliver = &withParameterSets;
                        // Done once per session. Frames before the first key frame are delivered
                        // unchanged.
                        needParameterSets_ = false;
                    }
                    // Runs on this thread, so no packets are read until it returns. The bytes lie
                    // in a buffer that is emptied or reused afterwards; a callback that needs them
                    // longer must copy them.
                    args_.callback(args_.userData, deliver->data(), static_cast<int32_t>(deliver->size()));
                    frame_ = {};
                }
                break;  // next pass, with a new timer
            }
            const Clock::time_point now = timing_.clock();
            // Reached only on a pass that found nothing ready.
            if (now >= nextKeepAlive_) {
                sendKeepAlive();
                nextKeepAlive_ = now + keepAlive_;
            }
            const auto untilTimer = std::chrono::duration_cast<std::chrono::milliseconds>(timerEnd - now).count() + 1;
            const auto untilKeepAlive = std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepAlive_ - now).count() + 1;
            epoll_event events[8];
            // Sleeps until the nearer of the two times: with the timer 350 ms away and the
            // keep-alive 12 s away, 351 ms. The lower bound covers a time already past, and the
            // upper one has the clock read at least once a second.
            const int wait = static_cast<int>(std::clamp<int64_t>(std::min(untilTimer, untilKeepAlive), 0, 1000));
            // Which descriptor woke the loop does not matter, because the next pass looks at all
            // sources itself.
            if (::epoll_wait(poller_.fd, events, 8, wait) < 0 && errno != EINTR) return errno_text("poll");
        }
    }
}

Outcome Session::open() {
    // Credentials of the receiver's settings; those of the URL only when both are empty. Neither
    // goes into a request line.
    user_ = args_.username;
    password_ = args_.password;
    if (user_.empty() && password_.empty()) {
        user_ = args_.url.username;
        password_ = args_.url.password;
    }
    if (Outcome connected = connectTcp(); !connected.ok()) return connected;

    // Also used in error texts, which therefore show no password from the URL.
    const std::string describeUrl = args_.url.withoutCredentials();
    RtspResponse described;
    if (Outcome done = request("DESCRIBE", describeUrl, {{"Accept", "application/sdp"}}, described); !done.ok()) return done;
    std::string error;
    const std::optional<SessionDescription> description = parse_sdp(described.body, error);
    if (!description) return Outcome::fail("Bad session description: " + error);
    // Stream controls are often relative. They are resolved against Content-Base, else
    // Content-Location, else the URL that was asked for.
    std::string base = describeUrl;
    if (std::optional<std::string_view> header = described.header("Content-Base")) base = std::string(*header);
    else if (std::optional<std::string_view> location = described.header("Content-Location")) base = std::string(*location);

    const char* wanted = args_.h264 ? "h264" : "jpeg";
    // Points into the description, which must stay alive until SETUP has used the stream's
    // control.
    const SdpStream* chosen = nullptr;
    for (const SdpStream& stream : description->streams) {
        if (stream.media == "video") {
            if (stream.encoding == "h264" || stream.encoding == "jpeg") {
                // A stream in the other supported format is passed over without a log line, since
                // it is merely not the one asked for.
                if (stream.encoding == wanted) chosen = &stream;
            } else {
                MIRN_LOG_INFO("Ignoring %s video stream because it's unsupported", stream.encoding.c_str());
            }
        } else if (stream.media == "image") {
            if (stream.encoding == "jpeg") {
                // A still-image stream can serve only a receiver set to JPEG.
                if (!args_.h264) chosen = &stream;
            } else {
                MIRN_LOG_INFO("Ignoring %s image stream because it's unsupported", stream.encoding.c_str());
            }
        }
        // The first fitting stream wins; later ones are not looked at.
        if (chosen) break;
    }
    if (!chosen) return Outcome::fail(kNoStream);
    if (args_.h264) {
        parameterSets_ = chosen->parameterSets;
        // Without sets in the description there is nothing to put in front, and frames go out as
        // they come.
        needParameterSets_ = !parameterSets_.empty();
    }

    RtspResponse setUp;
    if (Outcome done = setup(resolve_control(base, chosen->control), setUp); !done.ok()) return done;

    // The session's own control URL, not the stream's. It is kept because keep-alives and the
    // TEARDOWN go to the same URL.
    playUrl_ = resolve_control(base, description->control);
    RtspResponse played;
    if (Outcome done = request("PLAY", playUrl_, {}, played); !done.ok()) return done;
    // RTP-Info "url=...;seq=N;rtptime=T": seq 0 and 1 are what some servers send when they do
    // not know; a higher one names the first packet.
    if (std::optional<std::string_view> info = played.header("RTP-Info")) {
        if (const size_t at = info->find("seq="); at != std::string_view::npos) {
            // "seq=4711;rtptime=0" makes the parser expect packet 4711. The digits are read only
            // until the value exceeds 65535, so it stays below 655,360 and cannot overflow; such a
            // value is then ignored.
            uint32_t seq = 0;
            size_t i = at + 4;
            while (i < info->size() && (*info)[i] >= '0' && (*info)[i] <= '9' && seq <= 65535) seq = seq * 10 + ((*info)[i++] - '0');
            if (seq >= 2 && seq <= 65535) parser_.expect(static_cast<uint16_t>(seq));
        }
    }
    return {};
}

std::optional<std::string> Session::run() {
    depacketizer_ = args_.h264 ? rtp::make_h264_depacketizer() : rtp::make_jpeg_depacketizer();
    const Outcome opened = open();
    // Nothing is returned for a stop, even in the middle of connecting, so the caller does not
    // take it for a failure.
    if (opened.stopped) return std::nullopt;
    if (opened.error) return opened.error;

    // Started before the frame loop, which asks this watch whether a silence was the station's own
    // doing.
    Mirn::own_stall_watch_start();
    // Kept for the whole frame loop, unlike the short-lived pollers of the requests. It is
    // level-triggered, so packets left unread after a frame wake the next wait at once.
    poller_ = Fd(::epoll_create1(EPOLL_CLOEXEC));
    if (poller_.fd < 0) return errno_text("poller");
    const std::pair<int, uint32_t> watched[] = {{stop_.fd(), kStopToken}, {tcp_.fd, kTcpToken}, {rtp_.fd, kRtpToken}, {rtcp_.fd, kRtcpToken}};
    for (const auto& [fd, token] : watched) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = token;
        if (::epoll_ctl(poller_.fd, EPOLL_CTL_ADD, fd, &event) != 0) return errno_text("poller");
    }
    return frameLoop();
}

void Session::close() {
    // The server's session ends with a TEARDOWN that is not waited for.
    if (tcp_.fd >= 0 && !sessionId_.empty()) {
        // If PLAY was never reached there is no play URL yet, and the URL of the description is
        // used instead.
        const std::string bytes = format_request("TEARDOWN", playUrl_.empty() ? args_.url.withoutCredentials() : playUrl_,
                                                 ++cseq_, {{"Session", sessionId_}});
        // Sent without blocking, so that an unresponsive server cannot hold up the end of the
        // session.
        [[maybe_unused]] const ssize_t sent = ::send(tcp_.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    tcp_.reset();
    rtp_.reset();
    rtcp_.reset();
    poller_.reset();
}

}  // namespace

std::optional<std::string> run_session(const SessionArgs& args, const StopReceiver& stop, const SessionTiming& timing) {
    // A local object, so the TEARDOWN is sent and the sockets are closed before this function
    // returns; a retry starts with nothing left over from this session.
    Session session(args, stop, timing);
    return session.run();
}

}  // namespace mirn_rs::video::rtsp
