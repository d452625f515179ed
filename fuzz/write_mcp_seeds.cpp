// Writes the seed files of one control-pipeline fuzz target into a folder (its corpus):
//   mirn_write_mcp_seeds <control|feedback|client_cbor|vehicle_cbor|client_json|response_json> <folder>
// Seeds are the records' own encodings, from empty to every optional field filled.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "codec/record.h"
#include "plugins/mcp/mcp_shared/record_descriptions.h"

namespace {

using namespace Mirn::mcp;

Controller controller() {
    Controller c;
    c.buttons.a = c.buttons.dpad_left = true;
    c.axes = Axes{0.1f, -1.0f, 0.5f, 100000.0f, 1.0f, -0.25f};
    return c;
}

VehicleUserData user_data() {
    return VehicleUserData{LatLong{47.3769, 8.5417}, nlohmann::json::parse(R"({"speed": 3.5, "gear": -1, "tags": ["a", null, true]})")};
}

bool write(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

template <class T>
std::vector<std::string> cbor_seeds(const std::vector<T>& records) {
    std::vector<std::string> out;
    for (const T& r : records) {
        const auto bytes = Mirn::records::to_cbor(r);
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

template <class T>
std::vector<std::string> json_seeds(const std::vector<T>& records) {
    std::vector<std::string> out;
    for (const T& r : records) out.push_back(Mirn::records::to_json_text(r));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <target> <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string_view target = argv[1];
    ControlMessage control;
    control.controller_input = controller();
    control.client_user_data = ClientUserDataBackComp{nlohmann::json::parse(R"({"b": 1, "a": [1.5]})"), 0, 0};
    FeedbackMessage feedback;
    feedback.missing_cameras = std::vector<std::string>{"front", "rear"};
    feedback.vehicle_user_data = user_data();
    feedback.last_remote_input = controller();
    ClientMcpShared client;
    client.active_vehicle = "truck";
    client.client_user_data["truck"] = InputClientUserData{nlohmann::json::parse(R"({"cmd": "go"})"), true, 1000, 77};
    client.client_user_data["van"] = InputClientUserData{5, std::nullopt, std::nullopt, std::nullopt};
    VehicleMcpShared vehicles;
    vehicles.last_input = controller();
    vehicles.vehicle_feedback["truck"] = VehicleFeedbackState{12, 40, 3, std::vector<std::string>{"left"}, {"Input Lost"},
                                                              {"High Latency"}, user_data(), controller(), 5000, 0xDEADBEEF};
    vehicles.vehicle_feedback["van"] = VehicleFeedbackState{};
    VehicleResponseMessage response{1000, 0xCAFEBABE, user_data()};

    std::vector<std::string> seeds;
    if (target == "control") seeds = cbor_seeds<ControlMessage>({ControlMessage{}, control});
    else if (target == "feedback") seeds = cbor_seeds<FeedbackMessage>({FeedbackMessage{}, feedback});
    else if (target == "client_cbor") seeds = cbor_seeds<ClientMcpShared>({ClientMcpShared{}, client});
    else if (target == "vehicle_cbor") seeds = cbor_seeds<VehicleMcpShared>({VehicleMcpShared{}, vehicles});
    else if (target == "client_json") {
        seeds = json_seeds<ClientMcpShared>({ClientMcpShared{}, client});
        seeds.push_back(R"(["truck", {"t": [5, null, null, null]}])");
    } else if (target == "response_json") {
        seeds = json_seeds<VehicleResponseMessage>({VehicleResponseMessage{}, response});
        seeds.push_back(R"([1, 2, {"pos": [1, 2], "user_data": {}}])");
    } else {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!write(std::string(argv[2]) + "/seed" + std::to_string(i), seeds[i])) return 1;
    }
    return 0;
}
