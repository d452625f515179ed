// libFuzzer target of the encrypted tunnel's receive path. A responder tunnel has one peer with
// an established session; each input's first byte picks what the rest becomes:
//   0: a raw datagram from the network (type, size, MAC and index checks, handshake parsing);
//   1: an inner packet that the peer encrypts properly (inner IPv4/IPv6 length and source checks);
//   2: bytes XORed over a genuine data message (forgeries of every field);
//   3: bytes XORed over a genuine handshake initiation (forged handshakes, replays);
//   4: a jump of the clock and a timer step.
// Nothing may crash, and a forged datagram must never deliver anything.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tunnel/tunnel_core.h"
#include "tunnel/wg_session.h"

[[noreturn]] void dump_core_and_abort(const char*) { __builtin_trap(); }
[[noreturn]] void mirn_assert_failed(const char*, int) { __builtin_trap(); }

namespace {

using namespace Mirn::Tunnel;

struct World {
    uint64_t mono = 1000ull * kNsPerSecond;
    uint64_t unix = 1700000000ull * kNsPerSecond;
    KeyPair own;
    KeyPair peerKeys;
    TunnelEndpoint peerAddress = TunnelEndpoint::ipv4(0x0100007f, 4000);
    std::unique_ptr<TunnelCore> core;
    std::unique_ptr<WgSession> peer;

    static Key fixedKey(uint8_t seed) {
        Key k{};
        for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed + 7 * i);
        return k;
    }

    World() : own(KeyPair::fromPrivate(fixedKey(1))), peerKeys(KeyPair::fromPrivate(fixedKey(2))) {
        TunnelClock clock;
        clock.monotonicNs = [this] { return mono; };
        clock.unixNs = [this] { return unix; };
        core = std::make_unique<TunnelCore>(TunnelSettings{{peerKeys.publicKey}, own, 0x0200000a, 0x0100000a},
                                             std::nullopt, clock);
        peer = std::make_unique<WgSession>(peerKeys, own.publicKey, 0x123456, 0, mono);
        handshake();
    }

    void deliverToPeer(std::vector<TunnelDatagram>& out) {
        Datagrams replies;
        std::vector<uint8_t> packet;
        bool accepted = false;
        for (TunnelDatagram& d : out) peer->decapsulate(d.bytes, mono, unix, replies, packet, accepted);
        out.clear();
        for (auto& r : replies) core->receive(r, peerAddress, out);
    }

    void handshake() {
        unix += kNsPerSecond;
        mono += kNsPerSecond;
        Datagrams init;
        peer->initiate(mono, unix, true, init);
        std::vector<TunnelDatagram> out;
        for (auto& d : init) core->receive(d, peerAddress, out);
        deliverToPeer(out);
    }

    std::vector<uint8_t> dataMessage() {
        const uint8_t inner[24] = {0x45, 0, 0, 24, 0, 0, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2, 'a', 'b', 'c', 5};
        Datagrams out;
        peer->encapsulate(std::span<const uint8_t>(inner, sizeof inner), mono, unix, out);
        for (auto& d : out) {
            if (!d.empty() && d[0] == 4) return d;
        }
        return {};
    }
};

World& world() {
    static World w;
    return w;
}

void xor_into(std::vector<uint8_t>& target, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size && i < target.size(); ++i) target[i] ^= data[i];
    if (size > target.size()) target.insert(target.end(), data + target.size(), data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    World& w = world();
    const uint8_t mode = data[0] % 5;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    std::vector<TunnelDatagram> out;
    w.mono += 1000000;
    w.unix += 1000000;
    switch (mode) {
        case 0: w.core->receive(std::span<const uint8_t>(body, length), w.peerAddress, out); break;
        case 1: {
            Mirn::Tunnel::Datagrams sealed;
            w.peer->encapsulate(std::span<const uint8_t>(body, length), w.mono, w.unix, sealed);
            for (auto& d : sealed) {
                auto delivery = w.core->receive(d, w.peerAddress, out);
                if (delivery && delivery->innerSource && *delivery->innerSource != 0x0100000a) __builtin_trap();
            }
            break;
        }
        case 2: {
            std::vector<uint8_t> message = w.dataMessage();
            if (message.empty()) {
                w.handshake();
                break;
            }
            bool changed = false;
            for (size_t i = 0; i < length; ++i) changed |= body[i] != 0;
            xor_into(message, body, length);
            auto delivery = w.core->receive(message, w.peerAddress, out);
            // The receiver index picks the session; everything past it is authenticated.
            bool forged = false;
            for (size_t i = 8; i < length; ++i) forged |= body[i] != 0;
            if (changed && forged && delivery) __builtin_trap();
            break;
        }
        case 3: {
            Mirn::Tunnel::Datagrams init;
            w.peer->initiate(w.mono, w.unix, true, init);
            if (init.empty()) break;
            xor_into(init[0], body, length);
            w.core->receive(init[0], w.peerAddress, out);
            w.deliverToPeer(out);
            break;
        }
        default: {
            uint64_t jump = 0;
            for (size_t i = 0; i < length && i < 5; ++i) jump = jump << 8 | body[i];
            w.mono += jump * 1000;
            w.unix += jump * 1000;
            w.core->updateTimers(out);
            w.deliverToPeer(out);
            if (!w.peer->hasCurrentKeys(w.mono)) w.handshake();
            break;
        }
    }
    return 0;
}
