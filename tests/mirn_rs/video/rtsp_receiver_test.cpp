// The RTSP receiver against GStreamer's RTSP server on 127.0.0.1 (a small test program on its
// library): H.264 and JPEG frames arrive, the stream of the wanted codec is chosen, Basic and
// Digest logins work and the password never reaches the log, failed sessions are retried every
// 2 seconds, keep-alives hold a session with a 4-second time-out, and stop, free and restart
// end the receiver's thread at once in any phase.

#include "mirn_rs/video/rtsp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/log_capture.h"
#include "support/media_tools.h"

namespace {

using namespace mirn_rs::video::rtsp;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "s3cr3t-Pa55";

struct RtspFrames {
    std::mutex mutex;
    std::vector<Bytes> frames;
    std::vector<Clock::time_point> times;
    static void onFrame(void* self, const uint8_t* data, int32_t length) {
        auto* f = static_cast<RtspFrames*>(self);
        std::lock_guard lock(f->mutex);
        f->frames.emplace_back(data, data + length);
        f->times.push_back(Clock::now());
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    bool waitFor(size_t count, std::chrono::seconds limit = 20s) {
        const auto end = Clock::now() + limit;
        while (size() < count) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

struct RtspReceiver {
    RtspReceiverHandle* handle = rtsp_receiver_new();
    ~RtspReceiver() { rtsp_receiver_free(handle); }
};

bool has_nal(const Bytes& frame, uint8_t type) {
    for (size_t i = 0; i + 4 < frame.size(); ++i) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0x1F) == type) return true;
    }
    return false;
}

const std::string kVideo = "videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=15/1";
const std::string kH264 = kVideo + " ! x264enc tune=zerolatency key-int-max=15 speed-preset=ultrafast";

// The test server with the mounts every test here uses.
class RtspServer {
public:
    explicit RtspServer(const std::string& auth = "none", const std::string& sessionTimeout = "0", uint16_t port = 0)
        : port_(port != 0 ? port : Mirn::TestUtil::free_port(false)),
          process_({MIRN_RTSP_TEST_SERVER, std::to_string(port_), auth, "operator", kPassword, sessionTimeout,
                    "/h264", "( " + kH264 + " ! rtph264pay name=pay0 pt=96 )",
                    "/jpeg", "( " + kVideo + ",format=I420 ! jpegenc ! rtpjpegpay name=pay0 pt=26 )",
                    "/h265first", "( " + kVideo + " ! tee name=t ! queue ! x265enc tune=zerolatency ! rtph265pay name=pay0 pt=96 "
                                  "t. ! queue ! x264enc tune=zerolatency key-int-max=15 speed-preset=ultrafast ! rtph264pay name=pay1 pt=97 )",
                    "/audio", "( audiotestsrc is-live=true ! mulawenc ! rtppcmupay name=pay0 )"}) {
        for (int i = 0; i < 250 && !Mirn::TestUtil::tcp_port_listening(port_); ++i) std::this_thread::sleep_for(20ms);
    }
    bool listening() { return Mirn::TestUtil::tcp_port_listening(port_); }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "rtsp://127.0.0.1:" + std::to_string(port_) + path; }
    std::string hostPort(const std::string& path) const { return "127.0.0.1:" + std::to_string(port_) + path; }

private:
    uint16_t port_;
    Mirn::TestUtil::ChildProcess process_;
};

TEST(RtspReceiver, FramesOfTheChosenStream) {
    RtspServer server;
    ASSERT_TRUE(server.listening());
    struct Case {
        const char* path;
        bool h264;
        bool frames;
        const char* logged;
    };
    const Case cases[] = {
        {"/h264", true, true, nullptr},
        {"/jpeg", false, true, nullptr},
        {"/h265first", true, true, "Ignoring h265 video stream because it's unsupported"},
        {"/audio", true, false, "RTSP client error: No compatible video stream was found. Are you using the correct codec?"},
        {"/jpeg", true, false, "RTSP client error: No compatible video stream was found. Are you using the correct codec?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Mirn::TestUtil::CountingLogCapture log;
        RtspFrames frames;
        RtspReceiver receiver;
        // Without a scheme: the receiver puts "rtsp://" in front.
        ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &frames, server.hostPort(c.path).c_str(), "", "", c.h264));
        EXPECT_EQ(rtsp_receiver_state(receiver.handle), 1u);
        if (c.frames) {
            ASSERT_TRUE(frames.waitFor(5));
            std::lock_guard lock(frames.mutex);
            for (const Bytes& frame : frames.frames) {
                if (c.h264) {
                    ASSERT_GE(frame.size(), 5u);
                    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0, 0, 0, 1}));
                } else {
                    ASSERT_GE(frame.size(), 4u);
                    EXPECT_EQ(frame[0], 0xFF);
                    EXPECT_EQ(frame[1], 0xD8);
                    EXPECT_EQ(frame[frame.size() - 2], 0xFF);
                    EXPECT_EQ(frame[frame.size() - 1], 0xD9);
                }
            }
            // The first key frame carries the parameter sets, from the stream or the description.
            if (c.h264) {
                const auto key = std::find_if(frames.frames.begin(), frames.frames.end(), [](const Bytes& f) { return has_nal(f, 5); });
                ASSERT_NE(key, frames.frames.end());
                EXPECT_TRUE(has_nal(*key, 7) && has_nal(*key, 8));
            }
        } else {
            for (int i = 0; i < 250 && log.count("RTSP client error: ") == 0; ++i) std::this_thread::sleep_for(20ms);
            EXPECT_EQ(frames.size(), 0u);
        }
        if (c.logged) {
            for (int i = 0; i < 250 && log.count(c.logged) == 0; ++i) std::this_thread::sleep_for(20ms);
            EXPECT_GE(log.count(c.logged), 1) << log.all();
        }
        rtsp_receiver_stop(receiver.handle);
        EXPECT_EQ(rtsp_receiver_state(receiver.handle), 0u);
        const size_t after = frames.size();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(frames.size(), after) << "no frame after stop";
    }
}

TEST(RtspReceiver, BasicAndDigestLoginsNeverLogThePassword) {
    struct Case {
        const char* auth;
        std::string user, password;
        bool inUrl;
        bool frames;
    };
    const Case cases[] = {
        {"basic", "operator", kPassword, false, true},
        {"digest", "operator", kPassword, false, true},
        {"both", "operator", kPassword, false, true},
        {"digest", "operator", kPassword, true, true},  // from the URL, settings empty
        {"digest", "operator", "wrong-Pa55", false, false},
        {"basic", "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.auth) + (c.inUrl ? " in URL" : "") + " " + c.password);
        RtspServer server(c.auth);
        ASSERT_TRUE(server.listening());
        Mirn::TestUtil::CountingLogCapture log;
        RtspFrames frames;
        RtspReceiver receiver;
        const std::string url = c.inUrl ? "rtsp://" + c.user + ":" + c.password + "@" + server.hostPort("/h264") : server.url("/h264");
        ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &frames, url.c_str(), c.inUrl ? "" : c.user.c_str(),
                                        c.inUrl ? "" : c.password.c_str(), true));
        if (c.frames) {
            EXPECT_TRUE(frames.waitFor(3)) << log.all();
        } else {
            for (int i = 0; i < 250 && log.count("RTSP client error: ") == 0; ++i) std::this_thread::sleep_for(20ms);
            EXPECT_GE(log.count("401"), 1) << log.all();
            EXPECT_EQ(frames.size(), 0u);
        }
        rtsp_receiver_stop(receiver.handle);
        EXPECT_EQ(log.all().find(c.password.empty() ? std::string(kPassword) : c.password), std::string::npos) << log.all();
        EXPECT_EQ(log.all().find(kPassword), std::string::npos);
    }
}

TEST(RtspReceiver, RetriesEveryTwoSecondsAndStopsAtOnceDuringTheWait) {
    const uint16_t port = Mirn::TestUtil::free_port(false);  // nobody listens
    Mirn::TestUtil::CountingLogCapture log;
    RtspFrames frames;
    RtspReceiver receiver;
    const auto started = Clock::now();
    ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &frames,
                                    ("127.0.0.1:" + std::to_string(port) + "/x").c_str(), "", "", true));
    for (int i = 0; i < 300 && log.count("RTSP client error: ") < 3; ++i) std::this_thread::sleep_for(20ms);
    const auto third = Clock::now();
    EXPECT_EQ(log.count("RTSP client error: "), 3) << log.all();
    EXPECT_GE(third - started, 4s) << "two pauses of 2 s between three attempts";
    EXPECT_EQ(rtsp_receiver_state(receiver.handle), 1u) << "failures do not change the state";
    const auto stopping = Clock::now();
    rtsp_receiver_stop(receiver.handle);
    EXPECT_LT(Clock::now() - stopping, 1s) << "the stop cuts the pause short";
    EXPECT_EQ(rtsp_receiver_state(receiver.handle), 0u);
    rtsp_receiver_stop(receiver.handle);  // a second stop does nothing
}

TEST(RtspReceiver, KeepAlivesOutlastTheSessionTimeOut) {
    RtspServer server("none", "4");
    ASSERT_TRUE(server.listening());
    Mirn::TestUtil::CountingLogCapture log;
    RtspFrames frames;
    RtspReceiver receiver;
    ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &frames, server.url("/h264").c_str(), "", "", true));
    ASSERT_TRUE(frames.waitFor(1));
    std::this_thread::sleep_for(9s);  // over twice the server's session time-out
    const size_t before = frames.size();
    EXPECT_TRUE(frames.waitFor(before + 1, 10s)) << "the session is still alive\n" << log.all();
    EXPECT_EQ(log.count("RTSP client error: "), 0) << log.all();
}

TEST(RtspReceiver, FramesComeBackAfterTheServerRestarts) {
    Mirn::TestUtil::CountingLogCapture log;
    RtspFrames frames;
    RtspReceiver receiver;
    auto server = std::make_unique<RtspServer>();
    ASSERT_TRUE(server->listening());
    const uint16_t port = server->port();
    ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &frames, server->url("/h264").c_str(), "", "", true));
    ASSERT_TRUE(frames.waitFor(3));
    server.reset();  // the camera goes away: the connection drops, then nothing listens
    for (int i = 0; i < 400 && log.count("RTSP client error: ") < 2; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_GE(log.count("RTSP client error: "), 2) << log.all();
    const size_t before = frames.size();
    server = std::make_unique<RtspServer>("none", "0", port);
    ASSERT_TRUE(server->listening());
    EXPECT_TRUE(frames.waitFor(before + 3)) << "a later session picks the stream up again\n" << log.all();
    EXPECT_EQ(rtsp_receiver_state(receiver.handle), 1u);
}

// The owner's panel reads what the receiver does, and the log names the source: playing, then
// after the camera went away retrying (with the seconds to the next attempt and the last
// attempt's error), each failure one line naming the source, and one line when it plays again.
TEST(RtspReceiver, StatusAndNamedLinesFollowAnOutage) {
    Mirn::TestUtil::CountingLogCapture log;
    RtspFrames frames;
    RtspReceiver receiver;
    EXPECT_EQ(rtsp_receiver_status(receiver.handle).phase, RtspReceiverPhase::stopped);
    auto server = std::make_unique<RtspServer>();
    ASSERT_TRUE(server->listening());
    const uint16_t port = server->port();
    const std::string label = "\"Front\", stream 2, " + server->url("/h264");
    ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &frames, server->url("/h264").c_str(), "", "", true,
                                    label.c_str()));
    ASSERT_TRUE(frames.waitFor(3));
    EXPECT_EQ(rtsp_receiver_status(receiver.handle).phase, RtspReceiverPhase::playing);
    EXPECT_EQ(log.count("plays again"), 0) << "the first connection is no reconnection\n" << log.all();

    server.reset();
    for (int i = 0; i < 400 && log.count("(source " + label + ")") < 2; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_GE(log.count("(source " + label + ")"), 2) << log.all();
    EXPECT_EQ(log.count("RTSP client error: "), log.count("(source " + label + ")")) << "every line names the source";
    bool retrying = false;
    RtspReceiverStatus status;
    for (int i = 0; i < 200 && !retrying; ++i) {
        status = rtsp_receiver_status(receiver.handle);
        retrying = status.phase == RtspReceiverPhase::retrying && status.retryInS > 0.0 && status.retryInS <= 2.0;
        if (!retrying) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(retrying);
    // The last attempt's error, as logged, for the source's card.
    EXPECT_FALSE(status.lastError.empty());
    EXPECT_GE(log.count("RTSP client error: " + status.lastError + " (source"), 1) << status.lastError << "\n"
                                                                                 << log.all();

    const size_t before = frames.size();
    server = std::make_unique<RtspServer>("none", "0", port);
    ASSERT_TRUE(server->listening());
    ASSERT_TRUE(frames.waitFor(before + 3)) << log.all();
    EXPECT_EQ(rtsp_receiver_status(receiver.handle).phase, RtspReceiverPhase::playing);
    EXPECT_EQ(rtsp_receiver_status(receiver.handle).lastError, "") << "a session that delivers clears it";
    EXPECT_EQ(log.count("RTSP source " + label + " plays again after "), 1) << log.all();
    rtsp_receiver_stop(receiver.handle);
    EXPECT_EQ(rtsp_receiver_status(receiver.handle).phase, RtspReceiverPhase::stopped);
}

TEST(RtspReceiver, StartReplacesFreeStopsAndBadUrlsAreRefused) {
    RtspServer server;
    ASSERT_TRUE(server.listening());
    RtspFrames first, second;
    RtspReceiver receiver;
    ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &first, server.url("/h264").c_str(), "", "", true));
    ASSERT_TRUE(first.waitFor(2));
    {
        Mirn::TestUtil::CountingLogCapture log;
        EXPECT_FALSE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &second, "[::1/stream", "", "", true));
        EXPECT_GE(log.count("Failed to init RTSP receiver: invalid IPv6 address"), 1) << log.all();
        EXPECT_FALSE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &second, "127.0.0.1:99999/x", "", "", true));
        EXPECT_GE(log.count("Failed to init RTSP receiver: invalid port number"), 1) << log.all();
    }
    EXPECT_EQ(rtsp_receiver_state(receiver.handle), 1u) << "the running receiver is untouched";
    ASSERT_TRUE(first.waitFor(first.size() + 2));
    // A new start replaces the running receiver: the old thread has ended when start returns.
    ASSERT_TRUE(rtsp_receiver_start(receiver.handle, &RtspFrames::onFrame, &second, server.url("/jpeg").c_str(), "", "", false));
    const size_t firstCount = first.size();
    ASSERT_TRUE(second.waitFor(2));
    EXPECT_EQ(first.size(), firstCount);
    // Free while running stops and joins.
    RtspFrames third;
    RtspReceiverHandle* handle = rtsp_receiver_new();
    ASSERT_TRUE(rtsp_receiver_start(handle, &RtspFrames::onFrame, &third, server.url("/h264").c_str(), "", "", true));
    ASSERT_TRUE(third.waitFor(1));
    rtsp_receiver_free(handle);
    const size_t thirdCount = third.size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(third.size(), thirdCount);
}

TEST(RtspReceiver, UrlTextAndCredentialsAsTheReceiverReadsThem) {
    struct Case {
        const char* text;
        const char* url;  // withoutCredentials(), or the error
        bool ok;
    };
    const Case cases[] = {
        {"cam.local:8554/live", "rtsp://cam.local:8554/live", true},
        {"rtsp://Cam.Local/live?x=1", "rtsp://cam.local/live?x=1", true},
        {"RTSP://host/a", "rtsp://rtsp//host/a", true},  // "rtsp://RTSP://host/a": host "RTSP", empty port
        {"[::1]:554/s", "rtsp://[::1]:554/s", true},
        {"[::1/s", "invalid IPv6 address", false},
        {"host:65536/s", "invalid port number", false},
        {"rtsp://:554/s", "empty host", false},
        {"rtsp://u:p%40ss@host/s", "rtsp://host/s", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<mirn_rs::video::Url> url = parse_receiver_url(c.text, error);
        ASSERT_EQ(url.has_value(), c.ok) << error;
        EXPECT_EQ(c.ok ? url->withoutCredentials() : error, c.url);
    }
    std::string error;
    const std::optional<mirn_rs::video::Url> url = parse_receiver_url("rtsp://u:p%40ss@host/s", error);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->password, "p@ss");
    EXPECT_EQ(url->redacted(), "rtsp://u:***@host/s");
    EXPECT_EQ(mirn_rs::video::redact_url_text("rtsp://u:pw@[bad/s"), "rtsp://u:***@[bad/s");
    EXPECT_EQ(to_valid_utf8("a\xff" "b\xc3\xa9" "\xe2\x82"), "a\xEF\xBF\xBD" "b\xc3\xa9" "\xEF\xBF\xBD");
}

}  // namespace
