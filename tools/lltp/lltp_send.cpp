// lltp_send: streams test frames to an LLTP receiver over one UDP link, as a streamer's LLTP
// sender does (packet size choice, optional RaptorQ repair, the send workers).
//
//   lltp_send --dest 127.0.0.1:47000 [--bind 0.0.0.0:0] [--frames 300] [--size 20000] [--fps 100]
//             [--fec] [--repair 0.2] [--min-extra 2] [--max-packet 1400] [--seed 1]
//             [--frame-file PATH] [--feedback] [--window N] [--linger-ms 100] [--until-fed-back] [--times]
//
// --frame-file sends the frames of a file instead of test frames, in order (each a 32-bit
// little-endian length and that many bytes, e.g. coded video access units).
// --feedback listens on the link for the receiver's operator feedback and prints one line per
// feedback datagram as it arrives, "feedback frame=N missing=M usage=U links=L" (a datagram that
// does not decode: "feedback undecodable"); --linger-ms is how long the link stays open after the
// last frame (for the feedback of the last frames). With --until-fed-back it closes earlier: once a
// feedback record named one of the last four frames (an incomplete last frame may never be
// finished, as no frame follows it) and then half a second passed without another record. A
// receiver on a busy machine may finish its last frames seconds late: the linger is then the bound,
// not the expected wait.
// --window N (with --feedback) paces the sender by the feedback, as a streamer does: a frame goes
// out only when it is at most N frames after the newest frame a feedback record named, or once it
// has waited half a second for one (a receiver may lose a whole run of records). The receiver keeps
// the statistics of a limited number of frames for its feedback (an LLTP source, 64): a sender
// that runs further ahead of a receiver whose render step stalls pushes frames out unreported.
// --times prints "frame=N time_ns=T" as each frame is handed to the sender, T on the monotonic
// clock (CLOCK_MONOTONIC, the same for every process of the machine).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/lltp/test_frames.h"
#include "transport/feedback_and_stats.h"
#include "transport/lltp_sender.h"
#include "transport/udp_link.h"

using namespace Mirn;
using namespace Mirn::Transport;

int main(int argc, char** argv) {
    std::string dest, bind = "0.0.0.0:0", frameFile;
    uint32_t frames = 300, size = 20000, seed = 1;
    double fps = 100.0;
    Config::StreamerBandwidthControlSettings settings;
    settings.enable = false;
    settings.use_fec = false;
    settings.fec_amount = 0.2f;
    settings.fec_min_extra_packets = 2;
    int64_t maxPacket = 1400;
    bool listenFeedback = false;
    bool printTimes = false;
    int64_t window = 0;
    uint32_t lingerMs = 100;
    bool untilFedBack = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--dest") dest = next();
        else if (a == "--bind") bind = next();
        else if (a == "--frames") frames = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--size") size = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--fps") fps = std::strtod(next(), nullptr);
        else if (a == "--fec") settings.use_fec = true;
        else if (a == "--repair") settings.fec_amount = std::strtof(next(), nullptr);
        else if (a == "--min-extra") settings.fec_min_extra_packets = std::atoi(next());
        else if (a == "--max-packet") maxPacket = std::strtoll(next(), nullptr, 10);
        else if (a == "--seed") seed = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--frame-file") frameFile = next();
        else if (a == "--feedback") listenFeedback = true;
        else if (a == "--times") printTimes = true;
        else if (a == "--window") window = std::strtoll(next(), nullptr, 10);
        else if (a == "--linger-ms") lingerMs = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--until-fed-back") untilFedBack = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    const auto destination = SocketAddress::parse(dest);
    const auto bindAddress = SocketAddress::parse(bind);
    if (!destination || !bindAddress || fps <= 0.0 || window < 0 || (window > 0 && !listenFeedback)) {
        std::fprintf(stderr, "usage: lltp_send --dest IP:PORT [--bind IP:PORT] [--frames N] [--size BYTES] ... "
                             "(--window needs --feedback)\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> fileFrames;
    if (!frameFile.empty()) {
        std::ifstream in(frameFile, std::ios::binary);
        uint8_t length[4];
        while (in.read(reinterpret_cast<char*>(length), 4)) {
            const uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (static_cast<uint32_t>(length[3]) << 24);
            std::vector<uint8_t> frame(n);
            if (!in.read(reinterpret_cast<char*>(frame.data()), n)) break;
            fileFrames.push_back(std::move(frame));
        }
        if (fileFrames.empty()) {
            std::fprintf(stderr, "no frames in %s\n", frameFile.c_str());
            return 2;
        }
        frames = std::min<uint32_t>(frames, static_cast<uint32_t>(fileFrames.size()));
    }
    auto link = UdpLink::New::create(Config::LinkSettings{}, 0, *bindAddress, destination);
    auto sender = LltpSender::New::create();
    if (!link || !sender) return 1;
    LltpLinkTable table;
    table.links.push_back(link);

    std::atomic<bool> listening{listenFeedback};
    std::atomic<uint32_t> feedbackCount{0};
    // The newest frame a feedback record named, counted from this run's first frame (the wire's
    // numbers are 16 bits and wrap); -1 before the first record.
    std::atomic<int64_t> newestFedBack{-1};
    const uint32_t firstNumber = sender->nextFrameNumber();
    std::thread feedbackReader;
    if (listenFeedback) {
        auto queues = std::make_shared<ReceiveQueues>();
        link->startReceiving(queues);
        feedbackReader = std::thread([&listening, &feedbackCount, &newestFedBack, firstNumber, queues] {
            while (listening.load()) {
                auto datagram = queues->feedback->receiveFor(std::chrono::milliseconds(20));
                if (!datagram) continue;
                FeedbackRecord record;
                std::vector<LinkFeedback> links;
                if (!decode_feedback({datagram->payload.data, datagram->payload.size}, record, links)) {
                    std::printf("feedback undecodable\n");
                    continue;
                }
                feedbackCount.fetch_add(1);
                const int64_t position = (static_cast<int64_t>(record.frame_number) - firstNumber + 65536) % 65536;
                if (position > newestFedBack.load()) newestFedBack.store(position);
                std::printf("feedback frame=%d missing=%d usage=%.3f links=%zu\n", record.frame_number, record.missing_count,
                            static_cast<double>(record.frame_usage), links.size());
                std::fflush(stdout);
            }
        });
    }

    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next = std::chrono::steady_clock::now();
    uint32_t sent = 0, windowWaits = 0;
    bool failed = false;
    for (uint32_t i = 0; i < frames; ++i) {
        if (window > 0 && static_cast<int64_t>(i) - newestFedBack.load() > window) {
            ++windowWaits;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (static_cast<int64_t>(i) - newestFedBack.load() > window && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The rate counts on from here, not from before the wait: no burst to catch up.
            next = std::max(next, std::chrono::steady_clock::now());
        }
        LltpSender::Frame frame;
        frame.bytes = std::make_shared<std::vector<uint8_t>>(fileFrames.empty() ? LltpTools::make_test_frame(seed, i, size)
                                                                                 : fileFrames[i]);
        frame.maxPacketSize = maxPacket;
        if (printTimes) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("frame=%u time_ns=%lld\n", i, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
        }
        if (!sender->sendFrame(table, frame, settings)) {
            failed = true;
            break;
        }
        ++sent;
        // A sender that fell behind (a busy machine stalled it) counts on from now, as a camera
        // would: a burst to catch up would overflow the socket buffers on the way.
        next = std::max(next + period, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
    }
    // Let the last frame's jobs finish (and its feedback come back) before the link closes.
    const auto lingerEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
    if (untilFedBack && listenFeedback) {
        constexpr int64_t kLastFrames = 4;
        while (newestFedBack.load() < static_cast<int64_t>(sent) - kLastFrames && std::chrono::steady_clock::now() < lingerEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        uint32_t records = feedbackCount.load();
        auto quietEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < std::min(quietEnd, lingerEnd)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (const uint32_t now = feedbackCount.load(); now != records) {
                records = now;
                quietEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            }
        }
    } else {
        std::this_thread::sleep_until(lingerEnd);
    }
    listening.store(false);
    if (feedbackReader.joinable()) feedbackReader.join();
    std::printf("sent=%u bitrate_mbps=%.2f frame_rate_hz=%.1f feedback=%u window_waits=%u\n", sent,
                sender->bitrateMbps(), sender->frameRateHz(), feedbackCount.load(), windowWaits);
    if (failed) return 1;
    return 0;
}
