// The RTP receiver against real senders on 127.0.0.1 (ffmpeg's RTP muxer, GStreamer's
// payloaders into udpsink) and against hand-made datagrams: access units byte-equal to the sent
// stream, JPEG images that decode to the sent pictures, a restarted sender, foreign datagrams,
// hostile payloads, stop/free/restart and a port in use.

#include "mirn_rs/video/rtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/log_capture.h"
#include "support/test_support.h"

namespace {

using namespace mirn_rs::video::rtp;
using Bytes = std::vector<uint8_t>;

struct Frames {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> frames;

    static void onFrame(void* self, const uint8_t* data, int32_t length) {
        auto* f = static_cast<Frames*>(self);
        std::lock_guard lock(f->mutex);
        f->frames.emplace_back(data, data + length);
        f->changed.notify_all();
    }
    bool waitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return frames.size() >= count; });
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

uint16_t free_port() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

class Sender {
public:
    explicit Sender(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Sender() { ::close(fd_); }
    void send(const Bytes& datagram) {
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    void rtp(uint16_t seq, uint32_t ts, uint32_t ssrc, bool marker, const Bytes& payload) {
        Bytes d = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96), static_cast<uint8_t>(seq >> 8),
                   static_cast<uint8_t>(seq),   static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                   static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), static_cast<uint8_t>(ssrc >> 24),
                   static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
        d.insert(d.end(), payload.begin(), payload.end());
        send(d);
    }

private:
    int fd_;
    sockaddr_in to_{};
};

std::string temp_dir() {
    return Mirn::TestUtil::make_temp_dir("rtp");
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// NAL units of an Annex B stream, start codes of either length removed.
std::vector<Bytes> nal_units(const Bytes& stream) {
    std::vector<Bytes> units;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= stream.size()) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                if (end > start && stream[end - 1] == 0) --end;  // the 4-byte form's leading zero
                units.emplace_back(stream.begin() + start, stream.begin() + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX) units.emplace_back(stream.begin() + start, stream.end());
    return units;
}

struct Receiver {
    RtpReceiverHandle* handle = rtp_receiver_new();
    ~Receiver() { rtp_receiver_free(handle); }
};

class RtpH264FromRealSenders : public testing::TestWithParam<const char*> {};

TEST_P(RtpH264FromRealSenders, AccessUnitsEqualTheSentStream) {
    const std::string dir = temp_dir();
    const std::string file = dir + "/sent.h264";
    // Key frames of a busy picture span many packets (FU-A); the parameter sets are small.
    ASSERT_TRUE(run("ffmpeg -y -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 12 -c:v libx264 -g 6 "
                    "-preset ultrafast -bsf:v h264_metadata=aud=remove -f h264 " + file));
    const Bytes sent = read_file(file);
    ASSERT_FALSE(sent.empty());

    const uint16_t port = free_port();
    Frames frames;
    Receiver receiver;
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, true));
    const std::string to = "127.0.0.1:" + std::to_string(port);
    const std::string sender = GetParam();
    if (sender == "ffmpeg") {
        ASSERT_TRUE(run("ffmpeg -re -i " + file + " -c copy -f rtp rtp://" + to));
    } else {
        ASSERT_TRUE(run("gst-launch-1.0 -q filesrc location=" + file +
                        " ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! "
                        "rtph264pay aggregate-mode=zero-latency mtu=1200 ! udpsink host=127.0.0.1 port=" +
                        std::to_string(port)));
    }
    ASSERT_TRUE(frames.waitFor(12)) << frames.size() << " frames";
    rtp_receiver_stop(receiver.handle);

    Bytes received;
    for (const Bytes& au : frames.frames) {
        ASSERT_GE(au.size(), 5u);
        EXPECT_EQ(Bytes(au.begin(), au.begin() + 4), (Bytes{0, 0, 0, 1}));
        received.insert(received.end(), au.begin(), au.end());
    }
    // h264parse puts an access unit delimiter in front of every unit it passes on: it is sent, but
    // is not in the file.
    std::vector<Bytes> got;
    for (Bytes& unit : nal_units(received)) {
        if (sender == "ffmpeg" || (unit[0] & 0x1F) != 9) got.push_back(std::move(unit));
    }
    const std::vector<Bytes> want = nal_units(sent);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "unit " << i;
    EXPECT_EQ(frames.frames.size(), 12u);
    std::system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(Senders, RtpH264FromRealSenders, testing::Values("ffmpeg", "gstreamer"));

struct JpegCase {
    const char* name;
    const char* send;  // with {dir} and {port}
};

class RtpJpegFromRealSenders : public testing::TestWithParam<JpegCase> {};

TEST_P(RtpJpegFromRealSenders, ImagesDecodeToTheSentPictures) {
    const std::string dir = temp_dir();
    if (std::string(GetParam().name).rfind("ffmpeg", 0) == 0) {
        // FFmpeg's encoder quantises chroma like luma and so sends a single table.
        ASSERT_TRUE(run("ffmpeg -y -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 3 -c:v mjpeg -huffman default "
                        "-pix_fmt yuvj420p -start_number 0 " + dir + "/sent%d.jpg"));
    } else {
        // libjpeg at quality 50 uses the standard tables that RTP/JPEG's Q 50 names.
        ASSERT_TRUE(run("gst-launch-1.0 -q videotestsrc num-buffers=3 pattern=smpte ! "
                        "video/x-raw,width=320,height=240,format=I420 ! jpegenc quality=50 ! multifilesink location=" +
                        dir + "/sent%d.jpg"));
    }
    const uint16_t port = free_port();
    Frames frames;
    Receiver receiver;
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, false));
    std::string send = GetParam().send;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", dir}, {"{port}", std::to_string(port)}}) {
        for (size_t at; (at = send.find(key)) != std::string::npos;) send.replace(at, key.size(), value);
    }
    ASSERT_TRUE(run(send));
    ASSERT_TRUE(frames.waitFor(3)) << frames.size() << " frames";
    rtp_receiver_stop(receiver.handle);
    for (int i = 0; i < 3; ++i) {
        const Bytes& image = frames.frames[static_cast<size_t>(i)];
        ASSERT_GE(image.size(), 4u);
        EXPECT_EQ(image[0], 0xFF);
        EXPECT_EQ(image[1], 0xD8);
        EXPECT_EQ(image[image.size() - 2], 0xFF);
        EXPECT_EQ(image.back(), 0xD9);
        const std::string got = dir + "/got" + std::to_string(i) + ".jpg";
        std::ofstream(got, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                   static_cast<std::streamsize>(image.size()));
        const std::string sent = dir + "/sent" + std::to_string(i) + ".jpg";
        for (const std::string& path : {got, sent}) {
            ASSERT_TRUE(run("ffmpeg -y -i " + path + " -f rawvideo -pix_fmt rgb24 " + path + ".rgb")) << path;
        }
        const Bytes a = read_file(got + ".rgb");
        const Bytes b = read_file(sent + ".rgb");
        ASSERT_EQ(a.size(), 320u * 240u * 3u);
        EXPECT_TRUE(a == b) << "image " << i << " decodes to another picture";
    }
    std::system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Senders, RtpJpegFromRealSenders,
    testing::Values(
        JpegCase{"ffmpeg_one_inband_table",
                 "ffmpeg -re -framerate 10 -start_number 0 -i {dir}/sent%d.jpg -c copy -f rtp rtp://127.0.0.1:{port}"},
        JpegCase{"gstreamer_inband_tables",
                 "gst-launch-1.0 -q multifilesrc location={dir}/sent%d.jpg index=0 stop-index=2 "
                 "caps=image/jpeg,framerate=10/1 ! jpegparse ! rtpjpegpay mtu=1000 ! udpsink host=127.0.0.1 port={port}"},
        JpegCase{"gstreamer_standard_tables",
                 "gst-launch-1.0 -q multifilesrc location={dir}/sent%d.jpg index=0 stop-index=2 "
                 "caps=image/jpeg,framerate=10/1 ! jpegparse ! rtpjpegpay quality=50 mtu=1000 ! "
                 "udpsink host=127.0.0.1 port={port}"}),
    [](const testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

TEST(RtpReceiver, NewSenderForeignDatagramsAndHostilePayloads) {
    const uint16_t port = free_port();
    Frames frames;
    Receiver receiver;
    Mirn::TestUtil::CountingLogCapture log;
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, true));
    Sender s(port);
    const Bytes idr = {0x65, 1, 2, 3};
    s.rtp(10, 1000, 7, true, idr);
    ASSERT_TRUE(frames.waitFor(1));
    s.send({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'});  // not RTP
    s.rtp(11, 2000, 7, true, {0x41, 4});
    ASSERT_TRUE(frames.waitFor(2));
    s.rtp(9, 1500, 7, true, {0x41, 9});  // late: dropped quietly
    // A restarted sender: its first packet ends the old stream, the next ones are the new one.
    s.rtp(500, 90, 8, true, {0x41, 5});
    s.rtp(501, 180, 8, true, {0x41, 6});
    ASSERT_TRUE(frames.waitFor(3));
    // Hostile: STAP-A length past the packet, FU-A without start, FU-A with a gap; then FU-A whole.
    s.rtp(502, 270, 8, true, {0x18, 0x00, 0x09, 0x67, 1});
    s.rtp(503, 360, 8, true, {0x7C, 0x05, 1, 2});
    s.rtp(504, 450, 8, false, {0x7C, 0x85, 1});
    s.rtp(506, 450, 8, true, {0x7C, 0x45, 3});
    s.rtp(507, 540, 8, false, {0x7C, 0x85, 7});
    s.rtp(508, 540, 8, false, {0x7C, 0x05, 8});
    s.rtp(509, 540, 8, true, {0x7C, 0x45, 9});
    ASSERT_TRUE(frames.waitFor(4));
    rtp_receiver_stop(receiver.handle);
    ASSERT_EQ(frames.frames.size(), 4u) << "nothing from the broken packets";
    EXPECT_EQ(frames.frames[0], (Bytes{0, 0, 0, 1, 0x65, 1, 2, 3}));
    EXPECT_EQ(frames.frames[1], (Bytes{0, 0, 0, 1, 0x41, 4}));
    EXPECT_EQ(frames.frames[2], (Bytes{0, 0, 0, 1, 0x41, 6}));
    EXPECT_EQ(frames.frames[3], (Bytes{0, 0, 0, 1, 0x65, 7, 8, 9}));
    // One line per kind within the second; the later ones are counted, not logged.
    EXPECT_EQ(log.count("Failed to parse packet as RTP: "), 1) << log.all();
    EXPECT_EQ(log.countErrors("Failed to push to depacketizer: STAP-A"), 1) << log.all();
    EXPECT_EQ(log.countErrors("Failed to push to depacketizer: "), 1) << log.all();
}

TEST(RtpReceiver, RepeatedFailuresAreReportedWithACount) {
    const uint16_t port = free_port();
    Frames frames;
    Receiver receiver;
    Mirn::TestUtil::CountingLogCapture log;
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, false));
    Sender s(port);
    const Bytes reservedType = {0, 0, 0, 0, 5, 50, 40, 30, 1, 2, 3};
    for (uint16_t i = 0; i < 50; ++i) s.rtp(i, i, 3, true, reservedType);
    // The receiver has read the first (its line is out); then the limit's second passes.
    ASSERT_TRUE(Mirn::TestUtil::wait_for([&] { return log.countErrors("reserved JPEG type 5") == 1; }, 10.0)) << log.all();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    s.rtp(50, 50, 3, true, {0, 0, 0, 0, 1, 0, 40, 30, 1});  // Q 0 is reserved
    s.rtp(51, 51, 3, true, {0, 0, 0, 0, 1, 50, 0, 30, 1});  // zero width
    s.rtp(52, 52, 3, true, {0, 0, 0, 0, 1, 200, 4, 3, 0, 0, 0, 128, 1, 2});  // tables cut short
    s.rtp(53, 53, 3, true, {0, 0, 0, 0, 1, 50, 4, 3, 0xFF, 0xD9});
    ASSERT_TRUE(frames.waitFor(1));
    rtp_receiver_stop(receiver.handle);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(log.countErrors("reserved JPEG type 5"), 1) << log.all();
    EXPECT_EQ(log.countErrors("reserved JPEG Q 0 (49 like it since the last report)"), 1) << log.all();
}

TEST(RtpReceiver, StopFreeRestartAndAPortInUse) {
    const uint16_t port = free_port();
    Frames frames;
    Receiver receiver;
    rtp_receiver_stop(receiver.handle);  // idle: nothing happens
    EXPECT_FALSE(rtp_receiver_is_running(receiver.handle));
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, true));
    EXPECT_TRUE(rtp_receiver_is_running(receiver.handle));
    {
        Mirn::TestUtil::CountingLogCapture log;
        EXPECT_FALSE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, true));
        EXPECT_EQ(log.countErrors("Failed to init RTP receiver: "), 1) << log.all();
        EXPECT_EQ(log.countErrors("Address already in use"), 1) << log.all();
        EXPECT_TRUE(rtp_receiver_is_running(receiver.handle)) << "the first one keeps running";

        Receiver other;
        EXPECT_FALSE(rtp_receiver_start(other.handle, &Frames::onFrame, &frames, port, true));
        EXPECT_FALSE(rtp_receiver_is_running(other.handle));
    }
    Sender s(port);
    s.rtp(1, 1, 1, true, {0x65, 1});
    ASSERT_TRUE(frames.waitFor(1));
    const auto before = std::chrono::steady_clock::now();
    rtp_receiver_stop(receiver.handle);
    rtp_receiver_stop(receiver.handle);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "the waker ends the wait";
    EXPECT_FALSE(rtp_receiver_is_running(receiver.handle));
    s.rtp(2, 2, 1, true, {0x65, 2});
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, true)) << "port is free again";
    s.rtp(3, 3, 1, true, {0x65, 3});
    ASSERT_TRUE(frames.waitFor(2));

    // Free on a running receiver joins its thread: no callback afterwards.
    RtpReceiverHandle* running = rtp_receiver_new();
    Frames late;
    const uint16_t second = free_port();
    ASSERT_TRUE(rtp_receiver_start(running, &Frames::onFrame, &late, second, true));
    Sender t(second);
    t.rtp(1, 1, 1, true, {0x65, 1});
    ASSERT_TRUE(late.waitFor(1));
    rtp_receiver_free(running);
    const size_t afterFree = late.size();
    for (uint16_t i = 2; i < 20; ++i) t.rtp(i, i, 1, true, {0x65, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(late.size(), afterFree);
}

// The owner names its source (entity, stream, port) for the receiver's lines: a port that cannot
// be bound and a broken payload say which source they belong to, and a rename reaches the running
// receiver's next line.
TEST(RtpReceiver, ErrorLinesNameTheSource) {
    const uint16_t port = free_port();
    const std::string label = "\"Front\", stream 2, UDP port " + std::to_string(port);
    Frames frames;
    Receiver receiver;
    Mirn::TestUtil::CountingLogCapture log;
    ASSERT_TRUE(rtp_receiver_start(receiver.handle, &Frames::onFrame, &frames, port, true, label.c_str()));
    Receiver taken;
    EXPECT_FALSE(rtp_receiver_start(taken.handle, &Frames::onFrame, &frames, port, true, "\"Back\", stream 1"));
    EXPECT_EQ(log.countErrors("Failed to init RTP receiver: bind: Address already in use (source \"Back\", stream 1)"), 1)
        << log.all();

    Sender s(port);
    s.rtp(1, 90, 7, true, {0x18, 0x00, 0x09, 0x67, 1});  // STAP-A whose length runs past the packet
    s.rtp(2, 180, 7, true, {0x65, 1});
    ASSERT_TRUE(frames.waitFor(1));
    EXPECT_EQ(log.countErrors("RTP source " + label + ": Failed to push to depacketizer: STAP-A"), 1) << log.all();

    // One line per kind and second: the renamed source's line comes after the limit's second.
    rtp_receiver_set_label(receiver.handle, "\"Front left\", stream 2");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    s.rtp(3, 270, 7, true, {0x18, 0x00, 0x09, 0x67, 1});
    s.rtp(4, 360, 7, true, {0x65, 2});
    ASSERT_TRUE(frames.waitFor(2));
    EXPECT_EQ(log.countErrors("RTP source \"Front left\", stream 2: Failed to push to depacketizer: STAP-A"), 1)
        << log.all();
    rtp_receiver_stop(receiver.handle);
}

}  // namespace
