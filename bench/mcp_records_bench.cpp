// Control pipeline records: decoding a full ControlMessage against libcbor's cbor_load of the same
// bytes (which only builds its item tree), and VehicleMcpShared of 8 vehicles to JSON text against
// nlohmann::json::dump of the same document.

#include <benchmark/benchmark.h>

#include <cbor.h>

#include "codec/record.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/mcp_shared/record_descriptions.h"

namespace {

using namespace Mirn::mcp;

// Buttons not set here keep their defaults. The axes mix exact values (0.5, 0, -1) with ones such
// as 0.3331f that have no exact binary form. The control message and the vehicle records share
// this input.
Controller controller() {
    Controller c;
    c.buttons.a = c.buttons.right_bumper = true;
    c.axes = Axes{0.1f, -0.73f, 0.5f, 0.0f, -1.0f, 0.3331f};
    return c;
}

// Both decode benchmarks build their bytes from this one message, so their times and byte rates
// compare. The user data's JSON text is parsed here, before either timed loop.
ControlMessage full_control_message() {
    ControlMessage m;
    m.ack_time_returned = 1234567;
    m.ack_time_returned_mac = 0xDEADBEEF;
    m.fault = 1;
    m.operator_timestamp = 987654321;
    m.controller_input = controller();
    m.client_user_data = ClientUserDataBackComp{
        nlohmann::json::parse(R"({"mode": "drive", "speed_limit": 12.5, "waypoints": [[47.1, 8.2], [47.2, 8.3]], "lights": true})"), 0, 0};
    return m;
}

VehicleMcpShared eight_vehicles() {
    VehicleMcpShared s;
    s.last_input = controller();
    // The index varies the numbers and the key: vehicle_3 gets ping 23, round trip 43, ack time
    // 5003 and latitude 50.3769. Distinct keys keep the map at eight entries.
    for (int i = 0; i < 8; ++i) {
        VehicleFeedbackState v;
        v.ping_latency_ms = 20 + i;
        v.message_latency_roundtrip = 40 + i;
        v.ms_since_last_vehicle_data = 3;
        v.missing_cameras = std::vector<std::string>{"rear"};
        v.sender_fault = {"No Feedback Data"};
        v.receiver_fault = {"High Latency", "Latency Loop Not Closed"};
        v.vehicle_data = VehicleUserData{LatLong{47.3769 + i, 8.5417}, nlohmann::json::parse(R"({"battery": 0.82, "gear": 3, "state": "ok"})")};
        v.last_remote_input = controller();
        v.ack_time = 5000 + i;
        v.ack_time_mac = 0xCAFEBABE;
        s.vehicle_feedback["vehicle_" + std::to_string(i)] = std::move(v);
    }
    return s;
}

void BM_ControlMessageDecode(benchmark::State& state) {
    const auto bytes = encode_control_message(full_control_message());
    for (auto _ : state) {
        // The message is local to the iteration, so its destruction is timed along with the
        // decode.
        auto message = decode_control_message(bytes);
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ControlMessageDecode);

void BM_ControlMessageLibcborLoad(benchmark::State& state) {
    const auto bytes = encode_control_message(full_control_message());
    for (auto _ : state) {
        cbor_load_result result{};
        cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
        benchmark::DoNotOptimize(item);
        // cbor_load hands over one reference; dropping it frees the whole tree. Without this each
        // iteration would leak one. The release is timed, as the message's destruction is above.
        cbor_decref(&item);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ControlMessageLibcborLoad);

void BM_VehicleMcpSharedJsonText(benchmark::State& state) {
    const VehicleMcpShared shared = eight_vehicles();
    for (auto _ : state) {
        // Starts from the structs in every iteration and builds a fresh string, so the string's
        // allocation is part of the time.
        std::string text = vehicle_mcp_shared_to_json_text(shared);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_VehicleMcpSharedJsonText);

void BM_VehicleMcpSharedNlohmannDump(benchmark::State& state) {
    // The conversion from structs to a JSON tree runs once, outside the loop, so only dump() is
    // timed.
    const nlohmann::json value = Mirn::records::to_json_value(eight_vehicles());
    for (auto _ : state) {
        std::string text = value.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_VehicleMcpSharedNlohmannDump);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which runs the benchmarks
// registered above.
BENCHMARK_MAIN();
