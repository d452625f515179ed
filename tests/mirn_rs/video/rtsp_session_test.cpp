// One RTSP session against a scripted server on 127.0.0.1: hostile and broken replies end the
// session with a readable error and never hang it, the stream of the wanted codec is chosen,
// SDP-only parameter sets go before the first key frame, RTP-Info's first sequence number is
// honoured from 2 on, datagrams from another address are ignored, a hang-up is "EOF" and
// silence is "RTSP connection timed out". Short time-outs keep the tests quick.

#include "mirn_rs/video/rtsp_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/log_capture.h"
#include "mirn_rs/video/stop_signal.h"
#include "mirn_rs/video/url.h"
#include "rtsp_fake_server.h"
#include "support/test_support.h"

namespace {

using namespace mirn_rs::video;
using namespace mirn_rs::video::rtsp;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using mirn_test::FakeReply;
using mirn_test::FakeRtspServer;

struct Collected {
    std::mutex mutex;
    std::vector<Bytes> frames;
    static void onFrame(void* self, const uint8_t* data, int32_t length) {
        auto* c = static_cast<Collected*>(self);
        std::lock_guard lock(c->mutex);
        c->frames.emplace_back(data, data + length);
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

SessionTiming quick() {
    SessionTiming timing;
    timing.frameTimeout = 700ms;
    timing.requestTimeout = 700ms;
    return timing;
}

std::optional<std::string> run(const std::string& url, bool h264, Collected& frames, const SessionTiming& timing,
                               const StopReceiver& stop, const std::string& user = "", const std::string& password = "") {
    std::string error;
    std::optional<Url> parsed = parse_url(url, error);
    EXPECT_TRUE(parsed) << error;
    const SessionArgs args{*parsed, user, password, h264, &Collected::onFrame, &frames};
    return run_session(args, stop, timing);
}

const char* kH264Sdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\na=control:track1\r\n";

TEST(RtspSession, HostileOrBrokenDescribeRepliesEndTheSessionWithTheirError) {
    struct Case {
        const char* name;
        std::function<FakeReply(const std::string&)> answer;
        const char* error;
    };
    const std::string longLine(9 * 1024, 'x');
    std::string manyHeaders;
    for (int i = 0; i < 3000; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": abcdefghij\r\n";
    const Case cases[] = {
        {"line over 8 KiB", [&](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "X-Long: " + longLine + "\r\n")}; },
         "RTSP reply line longer than 8 KiB"},
        {"headers over 64 KiB", [&](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", manyHeaders)}; },
         "RTSP reply headers longer than 64 KiB"},
        {"Content-Length not a number",
         [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "Content-Length: 12abc\r\n")}; },
         "bad Content-Length"},
        {"negative Content-Length",
         [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "Content-Length: -5\r\n")}; },
         "bad Content-Length"},
        {"two Content-Lengths",
         [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "Content-Length: 1\r\nContent-Length: 2\r\n")}; },
         "more than one Content-Length"},
        {"body over 1 MiB",
         [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "Content-Length: 2000000\r\n")}; },
         "RTSP reply body larger than 1 MiB"},
        {"not RTSP", [](const std::string&) { return FakeReply{"HTTP/1.1 200 OK\r\n\r\n"}; }, "not an RTSP/1.0 reply"},
        {"blanks for a status line", [](const std::string&) { return FakeReply{"\t\r\n\r\n"}; }, "not an RTSP/1.0 reply"},
        {"header without colon", [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "Nonsense\r\n")}; },
         "malformed RTSP header line"},
        {"bad SDP", [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "", "hello camera\r\n")}; },
         "Bad session description"},
        {"SDP with a broken media line",
         [](const std::string& r) { return FakeReply{mirn_test::reply(r, "200 OK", "", "v=0\r\nm=video\r\n")}; },
         "malformed SDP media line"},
        {"refused", [](const std::string& r) { return FakeReply{mirn_test::reply(r, "404 Not Found")}; },
         "failed: 404 Not Found"},
        {"unasked credentials challenge",
         [](const std::string& r) { return FakeReply{mirn_test::reply(r, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n")}; },
         "failed: 401 Unauthorized"},
        {"hang-up", [](const std::string&) { return FakeReply{"", true}; }, "RTSP connection closed by the server"},
        {"silence", [](const std::string&) { return FakeReply{}; }, "RTSP request timed out"},
        {"half a reply", [](const std::string&) { return FakeReply{"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 50\r\n\r\nv=0"}; },
         "RTSP request timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRtspServer server([&](const std::string&, const std::string& request) { return c.answer(request); });
        auto [sender, stop] = make_stop_channel();
        Collected frames;
        const auto started = std::chrono::steady_clock::now();
        const std::optional<std::string> error = run(server.url(), true, frames, quick(), stop);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(frames.size(), 0u);
    }
}

// A server that describes `sdp`, sets up, plays with `rtpInfo`, then lets the test stream.
struct ScriptedCamera {
    std::string sdp = kH264Sdp;
    std::string rtpInfo;
    bool hangUpAfterPlay = false;
    std::promise<uint16_t> clientPort;
    FakeRtspServer server{[this](const std::string& method, const std::string& request) -> FakeReply {
        if (method == "DESCRIBE") return {mirn_test::reply(request, "200 OK", "Content-Base: " + server.url() + "/\r\n", sdp)};
        if (method == "SETUP") {
            clientPort.set_value(mirn_test::client_rtp_port(request));
            return {mirn_test::reply(request, "200 OK",
                                     "Session: 12345678;timeout=60\r\nTransport: RTP/AVP;unicast;client_port=" +
                                         std::to_string(mirn_test::client_rtp_port(request)) + "-" +
                                         std::to_string(mirn_test::client_rtp_port(request) + 1) + ";server_port=40000-40001\r\n")};
        }
        if (method == "PLAY") return {mirn_test::reply(request, "200 OK", "Session: 12345678\r\n" + rtpInfo), hangUpAfterPlay};
        return {mirn_test::reply(request, "200 OK")};
    }};
};

class Udp {
public:
    explicit Udp(const char* from = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Udp() { ::close(fd_); }
    void rtp(uint16_t port, uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
        Bytes d = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                   static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
                   0, 0, 0, 42};
        d.insert(d.end(), payload.begin(), payload.end());
        raw(port, d);
    }
    void raw(uint16_t port, const Bytes& d) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
};

TEST(RtspSession, ParameterSetsFirstSequenceNumbersForeignSendersAndTheEndOfTheStream) {
    struct Case {
        const char* rtpInfo;
        size_t frames;  // of the four sent with sequence numbers 1 to 4
    };
    // seq 0 and 1 say nothing; 3 makes packets 1 and 2 late.
    const Case cases[] = {{"RTP-Info: url=x;seq=0;rtptime=0\r\n", 4}, {"RTP-Info: url=x;seq=1\r\n", 4},
                          {"RTP-Info: url=x;seq=3;rtptime=9\r\n", 2}, {"", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtpInfo);
        ScriptedCamera camera;
        camera.rtpInfo = c.rtpInfo;
        auto [sender, stop] = make_stop_channel();
        Collected frames;
        std::future<std::optional<std::string>> session =
            std::async(std::launch::async, [&] { return run(camera.server.url(), true, frames, quick(), stop); });
        std::future<uint16_t> portFuture = camera.clientPort.get_future();
        ASSERT_EQ(portFuture.wait_for(5s), std::future_status::ready);
        // Sent at once: the session reads its RTP port from PLAY's answer on, what comes before
        // waits in the socket.
        const uint16_t port = portFuture.get();
        Udp foreign("127.0.0.2");
        foreign.rtp(port, 1, 1, true, {0x65, 0xEE});  // not the server's address
        Udp udp;
        udp.rtp(port, 1, 100, true, {0x65, 1, 2});     // key frame: the SDP's parameter sets go first
        udp.rtp(port, 2, 200, true, {0x41, 3});
        udp.rtp(port, 3, 300, true, {0x65, 4});         // a second key frame gets none
        udp.rtp(port, 4, 400, true, {0x41, 5});
        EXPECT_TRUE(Mirn::TestUtil::wait_for([&] { return frames.size() >= c.frames; }, 10.0)) << frames.size();
        std::this_thread::sleep_for(100ms);  // nothing more may follow
        sender.send();
        ASSERT_EQ(session.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(session.get().has_value()) << "a stop is success";
        std::lock_guard lock(frames.mutex);
        ASSERT_EQ(frames.frames.size(), c.frames);
        const Bytes sps{0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x64}, pps{0x68, 0xCE, 0x3C, 0x80};
        Bytes first{0, 0, 0, 1};
        first.insert(first.end(), sps.begin(), sps.end());
        first.insert(first.end(), {0, 0, 0, 1});
        first.insert(first.end(), pps.begin(), pps.end());
        if (c.frames == 4) {
            first.insert(first.end(), {0, 0, 0, 1, 0x65, 1, 2});
            EXPECT_EQ(frames.frames[0], first);
            EXPECT_EQ(frames.frames[1], (Bytes{0, 0, 0, 1, 0x41, 3}));
        } else {
            first.insert(first.end(), {0, 0, 0, 1, 0x65, 4});
            EXPECT_EQ(frames.frames[0], first);
        }
        EXPECT_EQ(frames.frames.back(), (Bytes{0, 0, 0, 1, 0x41, 5}));
        // Every request names the client, and none carries credentials it was not asked for.
        for (const std::string& request : camera.server.requests()) {
            EXPECT_NE(request.find("User-Agent: Mirn\r\n"), std::string::npos) << request;
            EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
        }
    }
}

TEST(RtspSession, HangUpRtcpByeAndSilenceEndTheSession) {
    enum class End { hangUp, bye, silence, rtcpOnly };
    struct Case {
        const char* name;
        End end;
        const char* error;
    };
    const Case cases[] = {{"hang-up", End::hangUp, "EOF"},
                          {"RTCP BYE", End::bye, "EOF"},
                          {"silence", End::silence, "RTSP connection timed out"},
                          {"sender reports but no video", End::rtcpOnly, "RTSP connection timed out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCamera camera;
        camera.hangUpAfterPlay = c.end == End::hangUp;
        auto [sender, stop] = make_stop_channel();
        Collected frames;
        const auto started = std::chrono::steady_clock::now();
        std::future<std::optional<std::string>> session =
            std::async(std::launch::async, [&] { return run(camera.server.url(), true, frames, quick(), stop); });
        std::future<uint16_t> portFuture = camera.clientPort.get_future();
        ASSERT_EQ(portFuture.wait_for(5s), std::future_status::ready);
        const uint16_t port = portFuture.get();
        Udp udp;
        if (c.end == End::bye) {
            // A receiver report then a BYE in one compound packet (it waits in the socket until
            // the session, playing, reads it).
            udp.raw(port + 1, {0x80, 201, 0, 1, 0, 0, 0, 42, 0x81, 203, 0, 1, 0, 0, 0, 42});
        }
        if (c.end == End::rtcpOnly) {
            // Sender reports every 200 ms keep the timer going; no frame arrives, so the first
            // report after 700 ms ends the session.
            for (int i = 0; i < 8 && session.wait_for(200ms) != std::future_status::ready; ++i) {
                udp.raw(port + 1, {0x80, 200, 0, 6, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            }
        }
        ASSERT_EQ(session.wait_for(5s), std::future_status::ready);
        const std::optional<std::string> error = session.get();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.error);
        if (c.end == End::silence) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
        }
    }
}

TEST(RtspSession, AFrameGapOfExactlyTheLimitStillPasses) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    struct Case {
        std::chrono::nanoseconds after;
        bool late;
    };
    for (const Case& c : {Case{4999ms, false}, Case{5s, false}, Case{5s + 1ns, true}, Case{6s, true}}) {
        EXPECT_EQ(frame_gap_exceeded(t0, t0 + c.after, 5s), c.late) << c.after.count();
    }
}

TEST(RtspSession, AStopEndsTheSessionInAnyPhase) {
    // A server that never answers: the stop ends the wait for the DESCRIBE reply at once, with
    // success, long before the request time-out.
    FakeRtspServer server([](const std::string&, const std::string&) { return FakeReply{}; });
    auto [sender, stop] = make_stop_channel();
    Collected frames;
    SessionTiming timing;  // the real 10-second request time-out
    std::future<std::optional<std::string>> session =
        std::async(std::launch::async, [&] { return run(server.url(), true, frames, timing, stop); });
    ASSERT_TRUE(Mirn::TestUtil::wait_for([&] { return !server.requests().empty(); }, 10.0));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto stopped = std::chrono::steady_clock::now();
    sender = StopSender{};  // dropping the sending end is a stop too
    ASSERT_EQ(session.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(session.get().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
}

// This process itself stands still for 2 s (a helper stops and continues it, as a debugger's
// stop or a swap storm holds the station) while a camera sends a frame every 100 ms: the frames
// stop for longer than the 700 ms limit, but that was the station's doing, so the session says so
// and goes on with the frames that follow instead of ending as "RTSP connection timed out".
TEST(RtspSession, AStandStillOfTheStationItselfIsNoTimeOut) {
    Mirn::TestUtil::CountingLogCapture log;
    ScriptedCamera camera;
    auto [sender, stop] = make_stop_channel();
    Collected frames;
    std::future<std::optional<std::string>> session =
        std::async(std::launch::async, [&] { return run(camera.server.url(), true, frames, quick(), stop); });
    std::future<uint16_t> portFuture = camera.clientPort.get_future();
    ASSERT_EQ(portFuture.wait_for(5s), std::future_status::ready);
    const uint16_t port = portFuture.get();
    std::atomic<bool> sending{true};
    std::thread camera_frames([&] {
        Udp udp;
        for (uint16_t seq = 1; sending.load(); ++seq) {
            udp.rtp(port, seq, seq * 100u, true, {static_cast<uint8_t>(seq == 1 ? 0x65 : 0x41), 1});
            std::this_thread::sleep_for(100ms);
        }
    });
    ASSERT_TRUE(Mirn::TestUtil::wait_for([&] { return frames.size() >= 3; }, 10.0)) << frames.size();
    const size_t before = frames.size();
    {
        std::thread helper([] {
            const std::string self = std::to_string(::getpid());
            const int rc = std::system(("/bin/sh -c 'kill -STOP " + self + "; sleep 2; kill -CONT " + self + "' &").c_str());
            (void)rc;
        });
        helper.join();
    }
    // Frames after the stand-still, with the session still running.
    EXPECT_TRUE(Mirn::TestUtil::wait_for([&] { return log.count("while this station itself stood still") > 0; }, 20.0));
    EXPECT_TRUE(Mirn::TestUtil::wait_for([&] { return frames.size() >= before + 10; }, 20.0)) << frames.size();
    EXPECT_NE(session.wait_for(0s), std::future_status::ready) << "the session ended: " << session.get().value_or("");
    sending = false;
    camera_frames.join();
    sender.send();
    ASSERT_EQ(session.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(session.get().has_value()) << "a stop is success";
    EXPECT_EQ(log.count("RTSP: nothing came for "), 1);
}

}  // namespace
