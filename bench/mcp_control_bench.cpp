// The control pipeline's forwarding delay: a ControlMessage put into the com-channel hub of two
// fake hosts until its EcuCommand arrives at a vehicle computer socket (control thread, control
// queue, link writer, TCP), against a bare 127.0.0.1 TCP round trip of a small frame in the same
// run. Goal: at most 3 times the bare round trip. Reported as the median in microseconds.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugin_sdk/support/tcp_client.h"
#include "plugins/mcp/mcp_shared/messages.h"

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
        for (;;) {
            const auto body = computer->readFrame(1000);
            if (!body) {
                state.SkipWithError("no command");
                break;
            }
            if (body->find(tag) != std::string::npos) break;
        }
        delays.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        vehicleHost.update(mcp);
    }
    state.counters["median_us"] = median_us(delays);
    vehicleHost.shutdown(mcp);
}
BENCHMARK(BM_ControlMessageToVehicleComputer)->Iterations(2000)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_BareTcpRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
