// lltp_receive: receives LLTP frames on one UDP port through the depayloader, checks every
// frame against the test frames of the sender's seed and prints the completion rate.
//
//   lltp_receive --listen 127.0.0.1:47000 --peer 127.0.0.1 [--expect 300] [--seed 1]
//                [--idle-ms 1500] [--max-seconds 60] [--reorder-frames 0]
//   lltp_receive --listen 127.0.0.1:47000 --manager [...]
//
// --manager receives through a network manager's responder link (as the station does) instead
// of a plain UDP link; the depayloader then takes whoever the link talks to, so no --peer is
// needed (one given is not consulted).
//
// Prints "ready PORT" once listening, and at the end one line:
//   frames=N complete=C partial=P corrupt=X expected=E rate=C/E rejected=R resets=S queue_full=Q
// where Q counts the datagrams that this process lost itself: those its link's LLTP queue and the
// depayloader's input refused because the depayloader had fallen behind (a busy machine starved
// it). The queues are the station's, so a frame lost so is lost as in the station, but not to the
// network.
// It ends once every expected frame is complete, after --idle-ms without a frame, after
// --max-seconds, or on SIGTERM: then once its socket holds nothing more and the last of it has
// been through the depayloader. A script that knows its sender is done ends it so, rather than
// through an idle time that a sender stalled on a busy machine would also reach.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "mirn_rs_utils/time.h"
#include "tools/lltp/test_frames.h"
#include "transport/lltp_depay_wrapper.h"
#include "transport/network_manager.h"
#include "transport/udp_link.h"

using namespace Mirn;
using namespace Mirn::Transport;

namespace {

volatile sig_atomic_t endAsked = 0;
void ask_end(int) { endAsked = 1; }

// Bytes waiting in the receive queues of this network namespace's UDP sockets bound to the port,
// as the kernel counts them.
uint64_t queued_bytes(uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    uint64_t total = 0;
    while (std::getline(table, line)) {
        char local[64] = {}, remote[64] = {};
        unsigned slot = 0, state = 0;
        unsigned long txQueue = 0, rxQueue = 0;
        if (std::sscanf(line.c_str(), " %u: %63s %63s %x %lx:%lx", &slot, local, remote, &state, &txQueue, &rxQueue) != 6) {
            continue;
        }
        const char* colon = std::strchr(local, ':');
        if (colon && std::strtoul(colon + 1, nullptr, 16) == port) total += rxQueue;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen;
    std::vector<std::string> peers;
    uint32_t expect = 0, seed = 1, idleMs = 1500, maxSeconds = 60, reorder = 0;
    bool viaManager = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--listen") listen = next();
        else if (a == "--peer") peers.emplace_back(next());
        else if (a == "--expect") expect = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--seed") seed = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--idle-ms") idleMs = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--max-seconds") maxSeconds = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--reorder-frames") reorder = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--manager") viaManager = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    const auto listenAddress = SocketAddress::parse(listen);
    // A plain link takes only the senders named; a manager's link knows its peer itself.
    if (!listenAddress || (peers.empty() && !viaManager)) {
        std::fprintf(stderr, "usage: lltp_receive --listen IP:PORT --peer IP[:PORT] ... | --listen IP:PORT --manager ...\n");
        return 2;
    }
    Config::LinkSettings linkSettings;
    linkSettings.mode = Config::LinkMode::receiver;
    std::shared_ptr<UdpLink> link;
    std::unique_ptr<NetworkManager> manager;
    auto queues = std::make_shared<ReceiveQueues>();
    if (viaManager) {
        manager = NetworkManager::New::create({});
        const std::string text = listenAddress->toString();
        linkSettings.bind_ip = text.substr(0, text.rfind(':'));
        linkSettings.receive_port = listenAddress->port();
        linkSettings.p2p_settings.enable = false;
        if (!manager || !manager->addLink(linkSettings)) return 1;
        for (int i = 0; i < 500 && manager->linkCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (manager->linkCount() == 0) {
            std::fprintf(stderr, "link not created: %s\n", manager->linkError(linkSettings.uuid).text.c_str());
            return 1;
        }
    } else {
        link = UdpLink::New::create(linkSettings, 0, *listenAddress, std::nullopt);
        if (!link) return 1;
    }

    std::mutex mutex;
    std::set<uint32_t> complete, partial;
    uint32_t frames = 0, corrupt = 0;
    std::atomic<uint64_t> lastFrameNs{0};

    LltpDepayWrapper::Config config;
    const std::shared_ptr<DatagramQueue> lltpQueue = manager ? manager->lltpQueue() : queues->lltp;
    config.lltpQueue = lltpQueue;
    if (manager) config.acceptSender = [m = manager.get()](const SocketAddress& sender) { return m->isPeer(sender); };
    config.settings.wait_for_reorder = reorder > 0;
    config.settings.max_reorder_frames = static_cast<uint16_t>(reorder);
    config.settings.max_invalid_packets_in_a_row = 100;
    for (const std::string& peer : peers) {
        if (!config.allowedSenders.addText(peer)) {
            std::fprintf(stderr, "bad peer %s\n", peer.c_str());
            return 2;
        }
    }
    config.onFrame = [&](std::span<const uint8_t> frame, uint16_t, bool isComplete) {
        std::lock_guard lock(mutex);
        ++frames;
        lastFrameNs.store(mirn_rs_utils::time::now_ns());
        uint32_t index = 0;
        if (isComplete) {
            if (LltpTools::check_test_frame(seed, frame, &index)) {
                complete.insert(index);
            } else {
                ++corrupt;
            }
        } else if (LltpTools::check_test_frame(seed, frame, &index)) {
            partial.insert(index);  // an incomplete frame whose missing parts were all padding
        }
    };
    config.onStats = [](const LltpDepayWrapper::StatsCall&) {};
    std::atomic<uint32_t> resets{0};
    config.onReset = [&] { resets.fetch_add(1); };
    auto depay = LltpDepayWrapper::New::create(std::move(config));
    if (!depay) return 1;
    if (link) link->startReceiving(queues);
    struct sigaction onTerm {};
    onTerm.sa_handler = ask_end;
    sigemptyset(&onTerm.sa_mask);
    sigaction(SIGTERM, &onTerm, nullptr);
    const uint16_t boundPort = link ? link->localAddress().port() : listenAddress->port();
    std::printf("ready %u\n", link ? link->localAddress().port() : listenAddress->port());
    std::fflush(stdout);

    // After SIGTERM: the socket has been empty, and no frame has come, for this long. The
    // datagrams read last pass from the link's queue through the depayloader's in that time; on
    // two busy cores half a second was too short for a run's last hundred frames.
    constexpr uint64_t kDrainedNs = 1'500'000'000ull;
    const uint64_t start = mirn_rs_utils::time::now_ns();
    uint64_t drainedSince = 0;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The frame time first: one the depayloader stamps after this thread read the clock would
        // otherwise lie ahead of `now`, and the difference wrap round to an idle time of centuries
        // (on a busy machine this thread was once held just so, and the receiver ended mid-stream).
        const uint64_t last = lastFrameNs.load();
        const uint64_t now = std::max(mirn_rs_utils::time::now_ns(), last);
        if (last != 0 && now - last > static_cast<uint64_t>(idleMs) * 1000000ull) break;
        if (now - start > static_cast<uint64_t>(maxSeconds) * 1000000000ull) break;
        if (endAsked) {
            if (queued_bytes(boundPort) > 0) drainedSince = 0;
            else if (drainedSince == 0) drainedSince = now;
            if (drainedSince != 0 && now - drainedSince > kDrainedNs && now - last > kDrainedNs) break;
        }
        std::lock_guard lock(mutex);
        if (expect && complete.size() >= expect) break;
    }
    const uint64_t rejected = depay->rejectedSenderPackets();
    const uint64_t refused = lltpQueue->refusedFull() + depay->refusedDatagrams();
    depay.reset();
    std::lock_guard lock(mutex);
    const double rate = expect ? static_cast<double>(complete.size()) / expect : 0.0;
    std::printf("frames=%u complete=%zu partial=%zu corrupt=%u expected=%u rate=%.4f rejected=%llu resets=%u queue_full=%llu\n",
                frames, complete.size(), partial.size(), corrupt, expect, rate, static_cast<unsigned long long>(rejected),
                resets.load(), static_cast<unsigned long long>(refused));
    return corrupt == 0 ? 0 : 3;
}
