// The streamer configurator's picture path at the station: a test peer's coded frame (libx264,
// 1280 x 720, one access unit at a time) from the peer's ConfiguratorServer over TLS on loopback
// to the station's StreamerConfigurator texture (its client, decoder and upload, driven by the
// entity's own window steps on the render thread), against the same frames handed straight to
// the entity's frame callback (decode and upload without the network). Frames of one stream
// alternate between the two ways, so both meet the same load and the decoder keeps its order.
// Reported: the medians of both in ms (wall, and process CPU), network_ms (their difference) and
// ratio_wall / ratio_cpu (direct over network).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 2-5 build/bench/mirn_bench_configurator_station

#include <benchmark/benchmark.h>
#include <glad/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "configurator/configurator_server.h"
#include "platform/platform.h"
#include "configurator/link/configurator_link.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "entity/streamer_configurator/streamer_configurator.h"
#include "generated_settings/entity_settings.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "support/gl_test_context.h"
#include "support/loopback_listener.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

constexpr int32_t kWidth = 1280, kHeight = 720;

double wall_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
double cpu_now() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The real client with its frame callback kept, so the direct way can call it as the client's
// receive thread does.
class KeptCallbackClient final : public ConfiguratorClient {
public:
    explicit KeptCallbackClient(std::unique_ptr<ConfiguratorClient> inner) : inner_(std::move(inner)) {}
    void connect(const std::string& b, const std::string& s, int32_t w, int32_t h, float m) override { inner_->connect(b, s, w, h, m); }
    bool isConnected() const override { return inner_->isConnected(); }
    void disconnect() override { inner_->disconnect(); }
    void discoveredServers(std::vector<ConfiguratorServerInfo>* out) override { inner_->discoveredServers(out); }
    void pollLinkClipboard(const Uuid& l, ComChannelManager& c) override { inner_->pollLinkClipboard(l, c); }
    bool takeClipboard(char* b, int32_t n) override { return inner_->takeClipboard(b, n); }
    void sendClipboardText(const std::string& t, Transport::NetworkManager* l) override { inner_->sendClipboardText(t, l); }
    void sendMouseState(const RemoteMouseState& s, Transport::NetworkManager* l) override { inner_->sendMouseState(s, l); }
    void sendGuiEvents(const WindowEvent* e, int32_t n, Transport::NetworkManager* l) override { inner_->sendGuiEvents(e, n, l); }
    void setFrameCallback(ConfiguratorFrameCallback c, void* u) override {
        callback = c;
        user = u;
        inner_->setFrameCallback(c, u);
    }
    void clearFrameCallback(void* u) override { inner_->clearFrameCallback(u); }
    void startOverLink(int32_t w, int32_t h, float m, Transport::NetworkManager* l) override { inner_->startOverLink(w, h, m, l); }
    void stopOverLink(Transport::NetworkManager* l) override { inner_->stopOverLink(l); }

    ConfiguratorFrameCallback callback = nullptr;
    void* user = nullptr;

private:
    std::unique_ptr<ConfiguratorClient> inner_;
};

struct Setup {
    TestUtil::GlTestContext gl{64, 64};
    std::string folder;
    Engine engine;
    ConfiguratorServer peer;
    StreamerConfigurator* entity = nullptr;
    KeptCallbackClient* client = nullptr;
    TestUtil::CodedStream stream;
    std::string error;

    Setup() {
        if (!gl.ok()) {
            error = "no GL context";
            return;
        }
        set_thread_info("bench render", kThreadRender);
        std::string pattern = Mirn::Platform::temp_dir() + "mirn_configurator_station_bench_XXXXXX";
        folder = ::mkdtemp(pattern.data());
        if (std::system((std::string(MIRN_TRUST_SCRIPT) + " " + folder + " >/dev/null 2>&1").c_str()) != 0) {
            error = "no trust material";
            return;
        }
        TestUtil::StreamSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frames = 240;  // one more than the run takes
        spec.gop = 60;
        stream = TestUtil::make_stream(spec);
        if (!stream.ok) {
            error = stream.error;
            return;
        }

        const uint16_t port = TestUtil::free_loopback_port();
        ConfiguratorServer::Options options;
        options.trust_folder = folder + "/server";
        options.announce = false;
        peer = ConfiguratorServer::New::create(std::move(options));
        peer.start(port);

        TestUtil::make_remote_streamer_engine(engine, folder + "/");
        const std::string trust = folder + "/client";
        set_configurator_client_factory([this, trust] {
            configurator::ClientOptions clientOptions;
            clientOptions.trust_folder = trust;
            clientOptions.discovery = false;
            auto made = std::make_unique<KeptCallbackClient>(create_configurator_client(std::move(clientOptions)));
            client = made.get();
            return made;
        });
        Config::EntitySettings record;
        record.type = Config::EntityType::streamer_configurator;
        record.typeData.streamer_configurator().server_address = "127.0.0.1:" + std::to_string(port);
        record.typeData.streamer_configurator().bind_address = "127.0.0.1:0";
        entity = dynamic_cast<StreamerConfigurator*>(TestUtil::add_to_active_scene(engine, std::move(record)));
        if (entity == nullptr || client == nullptr) error = "no streamer configurator";
    }

    // One frame of the open window on the render thread.
    void frame() {
        entity->windowFrame(Vec2i{kWidth, kHeight}, nullptr, nullptr);
        UpdateContext context;
        Mat4 world = mat4_identity();
        entity->doUpdate(&context, &world);
    }

    // Until the peer sees the view open; then the first picture is decoded (decoder made).
    bool connect(size_t* next) {
        const auto until = std::chrono::steady_clock::now() + Mirn::BenchUtil::kHangBound;
        while (std::chrono::steady_clock::now() < until) {
            frame();
            peer.updateActive();
            if (peer.isActive()) return deliver(true, (*next)++);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Frame `i` of the stream by the peer (or straight to the callback) until it is in the
    // entity's texture; false when it did not get there.
    bool deliver(bool network, size_t i) {
        const std::vector<uint8_t>& packet = stream.packets[i % stream.packets.size()];
        const int32_t before = entity->decodedPictures();
        if (network) {
            peer.sendVideoFrame(packet.data(), static_cast<int32_t>(packet.size()), 0);
        } else {
            client->callback(packet.data(), static_cast<int32_t>(packet.size()), 0, client->user);
        }
        const auto until = std::chrono::steady_clock::now() + Mirn::BenchUtil::kHangBound;
        while (entity->decodedPictures() == before) {
            if (std::chrono::steady_clock::now() > until) return false;
            // A render loop far faster than any display (it polls every 0.2 ms); a loop that
            // held the client's lock all the time would make the client drop its frames.
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        frame();  // the upload of the decoded picture
        glFinish();
        return entity->displayTexture().width() == kWidth;
    }
};

void BM_PeerFrameToStationTexture(benchmark::State& state) {
    static Setup* setup = new Setup();
    if (!setup->error.empty()) return state.SkipWithError(setup->error.c_str());
    size_t next = 0;
    if (!setup->connect(&next)) return state.SkipWithError("the station did not connect");
    std::vector<double> networkWall, networkCpu, directWall, directCpu;
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool network = (turn == 0) == flip;
            const double w0 = wall_now(), c0 = cpu_now();
            if (!setup->deliver(network, next++)) return state.SkipWithError("a frame did not reach the texture");
            const double w1 = wall_now(), c1 = cpu_now();
            (network ? networkWall : directWall).push_back(w1 - w0);
            (network ? networkCpu : directCpu).push_back(c1 - c0);
        }
        flip = !flip;
    }
    const double nw = median(networkWall), dw = median(directWall), nc = median(networkCpu), dc = median(directCpu);
    state.counters["network_wall_ms"] = nw * 1e3;
    state.counters["direct_wall_ms"] = dw * 1e3;
    state.counters["network_cpu_ms"] = nc * 1e3;
    state.counters["direct_cpu_ms"] = dc * 1e3;
    state.counters["network_ms"] = (nw - dw) * 1e3;
    state.counters["ratio_wall"] = nw > 0 ? dw / nw : 0.0;
    state.counters["ratio_cpu"] = nc > 0 ? dc / nc : 0.0;
}
BENCHMARK(BM_PeerFrameToStationTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Mirn::BenchUtil::iterations(100));

}  // namespace

BENCHMARK_MAIN();
