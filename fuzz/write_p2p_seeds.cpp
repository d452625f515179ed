// Writes the seed files of the peer-to-peer fuzz targets into a folder: set-up messages of every
// kind (with and without key, IPv4 and IPv6 addresses, the accepted alternative forms),
// verification packets, and STUN answers (success with XOR-MAPPED-ADDRESS of both families,
// MAPPED-ADDRESS only, an error response, a padded attribute).

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"
#include "p2p/setup_messages.h"
#include "p2p/stun_codec.h"

using namespace Mirn::P2p;

namespace {

bool write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    return Mirn::FuzzInput::write_seed_file(folder, name, bytes);
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> without_type_byte(std::vector<uint8_t> bytes) {
    bytes.pop_back();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    PeerInfo info;
    info.addrs.localAddrs = {*SocketAddress::parse("192.168.1.20:47001"), *SocketAddress::parse("[fe80::1%3]:5000")};
    info.addrs.wanAddr = *SocketAddress::parse("[2001:db8::1]:19302");
    info.clock = -42;
    ok = ok && write(folder, "peer_info", without_type_byte(encode_p2p_message(P2pMessage::peerInfo(info))));
    info.key = KeyBytes{};
    info.key->inner.fill(200);
    ok = ok && write(folder, "peer_info_key", without_type_byte(encode_p2p_message(P2pMessage::peerInfo(info))));
    ok = ok && write(folder, "syn_ack", text(R"({"Negotiate":"SynAck"})"));
    ok = ok && write(folder, "ack_null", text(R"({"Negotiate":{"Ack":null}})"));
    ok = ok && write(folder, "signal", text(" \"StartValidation\"\n"));
    ok = ok && write(folder, "hole_punch", text(R"({"HolePunch":"[::ffff:10.0.0.1]:9"})"));
    ok = ok && write(folder, "peer_info_arrays",
                     text(R"({"Negotiate":{"PeerInfo":[[["1.2.3.4:5"],"5.6.7.8:9"],[[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32]],9223372036854775807]}})"));
    ok = ok && write(folder, "verification_syn", text("\"Syn\""));

    const Stun::TransactionId id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto v4 = *SocketAddress::parse("203.0.113.5:61000");
    const auto v6 = *SocketAddress::parse("[2001:db8:1234:5678:11:2233:4455:6677]:32853");
    ok = ok && write(folder, "stun_request", [&] {
        const auto r = Stun::encode_binding_request(id);
        return std::vector<uint8_t>(r.begin(), r.end());
    }());
    ok = ok && write(folder, "stun_xor_v4",
                     Stun::encode_message(Stun::kBindingSuccess, id,
                                          {{Stun::kAttrXorMappedAddress, Stun::encode_address_attribute(v4, true, id)}}));
    ok = ok && write(folder, "stun_xor_v6",
                     Stun::encode_message(Stun::kBindingSuccess, id,
                                          {{0x8022, {'t', 'e', 's', 't'}},
                                           {Stun::kAttrXorMappedAddress, Stun::encode_address_attribute(v6, true, id)}}));
    ok = ok && write(folder, "stun_mapped",
                     Stun::encode_message(Stun::kBindingSuccess, id,
                                          {{Stun::kAttrMappedAddress, Stun::encode_address_attribute(v4, false, id)}}));
    ok = ok && write(folder, "stun_error", Stun::encode_message(Stun::kBindingError, id, {{0x0009, {0, 0, 4, 0, 'B', 'a', 'd'}}}));
    return ok ? 0 : 1;
}
