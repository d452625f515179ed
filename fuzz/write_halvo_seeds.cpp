// Writes the seed files of one Halvo fuzz target into a folder (its corpus):
//   mirn_write_halvo_seeds <decode_server_message|frames> <folder>
// Seeds are server messages of every family as the test encoder writes them, and for frames
// the same bodies behind their length, two to a file.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/seed_file.h"
#include "plugins/halvo/halvo_shared/message_codec.h"

namespace {

using namespace Mirn::halvo_shared;

RelayServerInfo relay() {
    RelayServerInfo r;
    r.address.ip = {10, 0, 0, 7};
    r.address.port = 51820;
    for (size_t i = 0; i < 32; ++i) r.pub_key.bytes[i] = static_cast<uint8_t>(i * 9);
    return r;
}

std::vector<ServerMessage> messages() {
    std::vector<ServerMessage> out;
    AuthenticationSuccess success;
    success.connection_id.signature.data = {1, 2, 3};
    success.protocol_version = 6;
    out.emplace_back(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(success)});
    out.emplace_back(Value<"ControlVehicleResponse", ControlVehicleResponse>{
        ControlVehicleResponse(ControlAccepted{{}, {}, {}, 8, relay(), relay(), true})});
    out.emplace_back(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{MonitorVehicleResponse(MonitorStreamerUnavailable{"busy"})});
    out.emplace_back(Value<"SetupLinksRequest", SetupLinksRequest>{SetupLinksRequest(SetupLinksControl{{}, relay(), std::nullopt})});
    out.emplace_back(Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>{SetupRelayLinkRequest{{}, relay()}});
    out.emplace_back(Value<"UpdateRelayMonitorLinks", UpdateRelayMonitorLinkRequest>{UpdateRelayMonitorLinkRequest(RelayUpdateSource{relay(), {}})});
    out.emplace_back(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(ProjectData{{{0x28, 0xB5, 0x2F, 0xFD}}})});
    out.emplace_back(Value<"DisconnectVehicleRequest", DisconnectReason>{DisconnectReason(Unit<"NoRelayAvailable">{})});
    ListVehiclesSuccess vehicles;
    vehicles.vehicles.push_back({{}, "truck", Availability(Unit<"Controlled">{})});
    out.emplace_back(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(vehicles)});
    ListRelaySuccess relays;
    relays.relays.push_back({{}, {true, {0x20, 0x01, 0x0d, 0xb8}}});
    out.emplace_back(Value<"ListRelayResponse", ListRelayResponse>{ListRelayResponse(relays)});
    out.emplace_back(Unit<"Heartbeat">{});
    return out;
}

void append_frame(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(body.size()) >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirn_write_halvo_seeds <decode_server_message|frames> <folder>\n");
        return 2;
    }
    const std::string_view target = argv[1];
    const std::string folder = argv[2];
    const std::vector<ServerMessage> all = messages();
    for (size_t i = 0; i < all.size(); ++i) {
        std::vector<uint8_t> body;
        encode_value(all[i], body);
        std::vector<uint8_t> seed = body;
        if (target == "frames") {
            seed.clear();
            append_frame(seed, body);
            append_frame(seed, std::vector<uint8_t>{0x69, 'H', 'e', 'a', 'r', 't', 'b', 'e', 'a', 't'});
        } else if (target != "decode_server_message") {
            std::fprintf(stderr, "unknown target %s\n", argv[1]);
            return 2;
        }
        if (!Mirn::FuzzInput::write_seed_file(folder, "seed_" + std::to_string(i), seed)) {
            std::fprintf(stderr, "cannot write seed %zu into %s\n", i, folder.c_str());
            return 1;
        }
    }
    return 0;
}
