// Com channels end to end: messages through the threaded interface, the send thread, a real UDP
// link on 127.0.0.1, the peer's receive thread and its consumer queue, for 100-byte and 64 KB
// (65535-byte, fragmented) incompressible messages. Latency: one message at a time, from
// sendMessage + flushMessages until receiveMessage returns it. Throughput: windows of messages
// in flight; items_per_second is messages per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "generated_settings/project_settings.h"
#include "network/com_channel_manager.h"
#include "transport/udp_link.h"

namespace {

using namespace Mirn;
using namespace Mirn::Transport;

// Joins two managers over a pair of loopback UDP links. Each link delivers into its own
// ReceiveQueues, and the matching manager is registered with that link's port on the same queues.
// The managers are declared last, so they are destroyed before the links and queues.
struct Pair {
    std::shared_ptr<ReceiveQueues> qa = std::make_shared<ReceiveQueues>(), qb = std::make_shared<ReceiveQueues>();
    std::shared_ptr<UdpLink> a, b;
    ComChannelManager sender = ComChannelManager::New::create();
    ComChannelManager receiver = ComChannelManager::New::create();

    Pair() {
        // b comes first because a needs its address: port 0 lets the system pick a free port, and
        // localAddress() supplies the result as a's peer.
        b = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
        a = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), b->localAddress());
        a->startReceiving(qa);
        b->startReceiving(qb);
        sender.registerLink(Uuid::generate(), link_port_of(a, qa->comChannel), Uuid::generate());
        receiver.registerLink(Uuid::generate(), link_port_of(b, qb->comChannel), Uuid::generate());
        Config::ComChannelManagerSettings settings;
        settings.limit_send_rate = false;
        settings.max_thread_queue_size = 1024;
        sender.update(settings);
        receiver.update(settings);
        ReceivedMessage ignored;
        // The zero timeout makes this a poll whose result does not matter. A Pair must be built on
        // the thread that later receives, as both benchmarks do.
        receiver.threadedApi()->receiveMessage(&ignored, 0);  // registers this thread
    }
};

// The fixed seed gives the same bytes on every run, so runs stay comparable.
std::vector<uint8_t> body(size_t size) {
    std::mt19937 rng(11);
    std::vector<uint8_t> b(size);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

void BM_ComChannelLatency(benchmark::State& state) {
    Pair pair;
    const std::vector<uint8_t> message = body(static_cast<size_t>(state.range(0)));
    ComChannelManagerThreadedApi* tx = pair.sender.threadedApi();
    ComChannelManagerThreadedApi* rx = pair.receiver.threadedApi();
    int64_t lost = 0;
    ReceivedMessage got;
    for (auto _ : state) {
        tx->sendMessage(Uuid{}, "BENCH", Slice<const uint8_t>(message));
        tx->flushMessages();
        // A timed-out receive still counts as an iteration, so its whole wait goes into the mean
        // latency; read the time together with the lost counter.
        if (!rx->receiveMessage(&got, 1000)) ++lost;
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComChannelLatency)->Arg(100)->Arg(65535)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ComChannelThroughput(benchmark::State& state) {
    Pair pair;
    const std::vector<uint8_t> message = body(static_cast<size_t>(state.range(0)));
    // 65535-byte messages go 8 at a time, 524280 bytes per window; 100-byte ones go 256 at a time,
    // 25600 bytes.
    const int window = state.range(0) > 10000 ? 8 : 256;
    ComChannelManagerThreadedApi* tx = pair.sender.threadedApi();
    ComChannelManagerThreadedApi* rx = pair.receiver.threadedApi();
    int64_t received = 0, lost = 0;
    ReceivedMessage got;
    for (auto _ : state) {
        for (int i = 0; i < window; ++i) tx->sendMessage(Uuid{}, "BENCH", Slice<const uint8_t>(message));
        tx->flushMessages();
        for (int i = 0; i < window; ++i) {
            if (rx->receiveMessage(&got, 1000)) {
                ++received;
            } else {
                // The first timeout writes off the rest of the window instead of waiting for each
                // message: a failure at i = 250 of 256 adds 6.
                lost += window - i;
                break;
            }
        }
    }
    // Rates count only messages that arrived, so losses lower the result.
    state.SetItemsProcessed(received);
    state.SetBytesProcessed(received * state.range(0));
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_ComChannelThroughput)->Arg(100)->Arg(65535)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
