/*
 * Runs one end of a two-way audio exchange and measures how its datagrams arrive. The audio link
 * is given a wrapper around the network manager instead of the manager itself, so its receives
 * through that wrapper leave a timestamp behind. Creation brings up the audio system first, then
 * the settings, the wrapper and the link; the caller then pumps updates, and the report stops both
 * directions before it turns the timestamps into figures.
 */
#include "peer_audio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "modules/audio/audio_system.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/audio/realtime_audio_paths.h"
#include "transport/network_manager.h"
#include "utils/chrono.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// The network manager as the link sees it, counting the audio datagrams that come in.
class CountingNetwork final : public Transport::NetworkManagerThreadedApi {
public:
    explicit CountingNetwork(std::shared_ptr<Transport::NetworkManager> network) : network_(std::move(network)) {}
    void sendPacket(const uint8_t* data, size_t size, Transport::NetworkPacketType type) override {
        network_->sendPacket(data, size, type);
    }
    std::optional<Transport::QueuedDatagram> receivePacket(Transport::NetworkPacketType type,
                                                           std::chrono::milliseconds timeout) override {
        std::optional<Transport::QueuedDatagram> d = network_->receivePacket(type, timeout);
        if (d) {
            // Other kinds of datagram, and those that do not parse, still reach the caller below;
            // they are just not counted.
            const auto view = parse_audio_datagram(d->payload.data, d->payload.size);
            if (view && view->kind == AudioDatagramView::Kind::audio) {
                std::lock_guard<std::mutex> lock(mutex_);
                // The time is taken when the caller picks the datagram up, so time spent in the
                // queue is part of the measured intervals.
                arrivals_.push_back(time_now_s());
            }
        }
        return d;
    }
    void discardPacket(Transport::NetworkPacketType type) override { network_->discardPacket(type); }
    std::vector<double> arrivals() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy made under the lock, so the caller can work on it while receives go on
        // appending.
        return arrivals_;
    }

private:
    std::shared_ptr<Transport::NetworkManager> network_;
    mutable std::mutex mutex_;
    std::vector<double> arrivals_;
};

}  // namespace

// Members are destroyed in reverse order: the link goes first, while the network and the audio
// system it was built on still exist.
struct PeerAudio::Impl {
    AudioSystem system;
    std::shared_ptr<CountingNetwork> network;
    Config::RealtimeAudioSettings settings;
    RealtimeAudioLink link;
};

PeerAudio::PeerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique_ptr's deleter needs Impl to be a complete type.
PeerAudio::~PeerAudio() = default;

std::unique_ptr<PeerAudio> PeerAudio::create(std::shared_ptr<Transport::NetworkManager> network,
                                             const PeerAudioOptions& options) {
    set_thread_info("Peer main", kThreadRender);
    auto m = std::make_unique<Impl>();
    m->system = AudioSystem::New::create();
    if (!m->system.initializeOnRenderThread()) {
        std::fprintf(stderr, "the audio system did not come up\n");
        return nullptr;
    }
    AudioSystemThreadedApi* api = m->system.threadedApi();
    // The back-end lists its devices from its events thread.
    for (int i = 0; i < 1000 && api->captureDevices().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Config::RealtimeAudioSettings& s = m->settings;
    s.auto_start_sender = true;
    s.auto_start_receiver = true;
    s.use_default_capture_device = false;
    s.device.description = s.device.short_desc = options.captureId;
    s.device.id = options.captureId;
    s.enable_audio_processing = options.processing;
    s.enable_reorder_buffer = options.reorder;
    m->network = std::make_shared<CountingNetwork>(std::move(network));
    m->link = RealtimeAudioLink::New::createWith(api, m->network, nullptr, true, s, false, audio_device_factories());
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<PeerAudio>(new PeerAudio(std::move(m)));
}

void PeerAudio::update() {
    impl_->system.update();
    impl_->link.update(impl_->settings);
}

void PeerAudio::report() {
    Impl& m = *impl_;
    const uint32_t sent = m.link.sentDatagrams();
    const uint32_t played = m.link.playedDatagrams();
    m.link.stopSend();
    m.link.stopReceive();
    const std::vector<double> arrivals = m.network->arrivals();
    double mean = 0.0, sd = 0.0;
    // Needs at least three arrivals, that is two intervals; with fewer, both figures print as 0.
    // Arrivals at 0, 10 and 30 ms give intervals of 10 and 20, a mean of 15 and a deviation of 5.
    if (arrivals.size() > 2) {
        const size_t n = arrivals.size() - 1;
        for (size_t i = 1; i < arrivals.size(); ++i) mean += arrivals[i] - arrivals[i - 1];
        mean /= static_cast<double>(n);
        for (size_t i = 1; i < arrivals.size(); ++i) {
            const double d = arrivals[i] - arrivals[i - 1] - mean;
            sd += d * d;
        }
        sd = std::sqrt(sd / static_cast<double>(n));
    }
    std::printf("audio-sent %u\n", sent);
    std::printf("audio-received %zu\n", arrivals.size());
    std::printf("audio-played %u\n", played);
    std::printf("audio-interval-ms %.3f %.3f\n", mean * 1000.0, sd * 1000.0);
}

}  // namespace Mirn
