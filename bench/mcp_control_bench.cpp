// The control pipeline's forwarding delay: a ControlMessage put into the com-channel hub of two
// fake hosts until its EcuCommand arrives at a vehicle computer socket (control thread, control
// queue, link writer, TCP), against a bare 127.0.0.1 TCP round trip of a small frame in the same
// run. Goal: at most 3 times the bare round trip. Reported as the median in microseconds.
//
// The operator's frame: Operator::update of mcp.so on a fake operator station driving 8 vehicles
// named by the Halvo mapping (gamepad connected, no vehicle answering), against encoding the
// VehicleMcpShared it publishes to CBOR and to JSON (value and text) alone. Goal: at most 2 times.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugin_sdk/support/tcp_client.h"
#include "plugin_sdk/named_shared_data.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/mcp_shared/records.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_us(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ControlMessageToVehicleComputer(benchmark::State& state) {
    using namespace Mirn;
    Test::FakeHost operatorHost(0), vehicleHost(1);
    if (vehicleHost.load(MIRN_MCP_PLUGIN) < 0) {
        state.SkipWithError("mcp.so did not load");
        return;
    }
    Test::ComHub hub(operatorHost, vehicleHost);
    vehicleHost.applicationType = 2;
    const int port = Test::free_tcp_port();
    const std::string portText = std::to_string(port);
    vehicleHost.publish("tcp_port", portText.c_str(), portText.size());
    auto mcp = vehicleHost.instantiate(vehicleHost.plugin(0).globalEntities.at(0));
    vehicleHost.init(mcp);
    std::optional<Test::TcpClient> computer;
    for (int i = 0; i < 200 && !(computer && computer->connected()); ++i) {
        computer.emplace("127.0.0.1", port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string channel = hub.peerName[0] + ":" + std::string(mcp::kControlChannel);
    std::vector<double> delays;
    uint64_t seq = 0;
    for (auto _ : state) {
        mcp::ControlMessage message;
        message.client_user_data = mcp::ClientUserDataBackComp{nlohmann::json{{"seq", ++seq}}, 0, 0};
        const std::vector<uint8_t> bytes = mcp::encode_control_message(message);
        const std::string tag = "{\"seq\":" + std::to_string(seq) + "}";
        const auto sent = Clock::now();
        hub.carry(0, channel, bytes.data(), static_cast<int32_t>(bytes.size()));
        // The station's frames go on while the command is waited for, as they do in the program;
        // a command that does not come within the hang bound ends the run with an error.
        const auto giveUp = sent + Mirn::BenchUtil::kHangBound;
        bool came = false;
        while (!came && Clock::now() < giveUp) {
            const auto body = computer->readFrame(1000);
            came = body && body->find(tag) != std::string::npos;
            if (!came) vehicleHost.update(mcp);
        }
        if (!came) {
            state.SkipWithError("the command did not come within 120 s");
            break;
        }
        delays.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        vehicleHost.update(mcp);
    }
    state.counters["median_us"] = median_us(delays);
    vehicleHost.shutdown(mcp);
}
BENCHMARK(BM_ControlMessageToVehicleComputer)->Iterations(Mirn::BenchUtil::iterations(2000))->Unit(benchmark::kMicrosecond);

void BM_BareTcpRoundTrip(benchmark::State& state) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    std::thread echo([listener] {
        const int fd = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[256];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) send(fd, buf, static_cast<size_t>(n), 0);
        close(fd);
    });
    Mirn::Test::TcpClient client("127.0.0.1", ntohs(addr.sin_port));
    const std::string body(64, 'x');
    std::vector<double> trips;
    for (auto _ : state) {
        const auto sent = Clock::now();
        client.sendFrame(body);
        benchmark::DoNotOptimize(client.readFrame(1000));
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    client.shutdownWrite();
    echo.join();
    close(listener);
    state.counters["median_us"] = median_us(trips);
}
BENCHMARK(BM_BareTcpRoundTrip)->Iterations(Mirn::BenchUtil::iterations(2000))->Unit(benchmark::kMicrosecond);

// A fake operator station with mcp's operator driving 8 mapped vehicles; one frame first.
struct EightVehicleStation {
    Mirn::Test::FakeHost host{0};
    Mirn::Sdk::NamedSharedData<std::map<std::string, std::string>> mapping;
    std::optional<Mirn::Test::FakeHost::Instance> mcp;

    // False (the benchmark skipped) when mcp.so does not start.
    bool start(benchmark::State& state) {
        if (!open()) {
            state.SkipWithError("mcp.so did not start");
            return false;
        }
        frame();
        return true;
    }
    bool open() {
        if (host.load(MIRN_MCP_PLUGIN) < 0) return false;
        host.applicationType = 0;
        const std::string port = "0";  // any free port
        host.publish("mcp_player_tcp_port", port.c_str(), port.size());
        MirnPluginGamepadState pad{};
        pad.axes[0] = 0.25f;
        host.gamepads[0] = pad;
        mcp = host.instantiate(host.plugin(0).globalEntities.at(0));
        host.init(*mcp);
        host.withUpdate([&](MirnPluginUpdateParams* p) {
            mapping = Mirn::Sdk::NamedSharedData<std::map<std::string, std::string>>::New::create(
                Mirn::Sdk::HostNamedData::of(*p), "halvo_name_to_uuid_mapping");
        });
        if (!mapping) return false;
        auto locked = mapping.lock();
        for (int i = 0; i < 8; ++i)
            (*locked)["vehicle_" + std::to_string(i)] = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
        return true;
    }
    void frame() { host.update(*mcp); }
    ~EightVehicleStation() {
        if (mcp) host.shutdown(*mcp);
    }
};

void BM_OperatorUpdateEightVehicles(benchmark::State& state) {
    EightVehicleStation station;
    if (!station.start(state)) return;
    uint64_t frames = 0;
    for (auto _ : state) {
        station.frame();
        if (++frames % 512 == 0) {
            state.PauseTiming();
            station.host.clearLogs();  // the fake host's call log would grow without end
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_OperatorUpdateEightVehicles)->Unit(benchmark::kMicrosecond);

void BM_EncodeEightVehicleState(benchmark::State& state) {
    EightVehicleStation station;
    if (!station.start(state)) return;
    const auto bytes = station.host.query("vehicle_mcp");
    const auto shared = bytes ? Mirn::mcp::vehicle_mcp_shared_from_cbor(*bytes) : std::nullopt;
    if (!shared || shared->vehicle_feedback.size() != 8) {
        state.SkipWithError("no state of 8 vehicles published");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirn::mcp::vehicle_mcp_shared_to_cbor(*shared));
        benchmark::DoNotOptimize(Mirn::mcp::vehicle_mcp_shared_to_json_value(*shared).dump());
    }
}
BENCHMARK(BM_EncodeEightVehicleState)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
