// libFuzzer target of the streamer's drain of link datagrams: the input is a run of steps, each
// a clock advance and a datagram (length-prefixed), drained one step at a time. A model of the
// numbering rule kept here (fresh when 1 to 32768 ahead of the last accepted number; a stale one
// taken after 26 refusals in a row; silence of more than 5 s closes a link player's view) must
// agree with the state after every step.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "configurator/configurator_messages.h"
#include "configurator/configurator_server_state.h"
#include "fuzz/configurator_fuzz_support.h"

using namespace Mirn;
using namespace Mirn::configurator;

namespace {

class Port final : public ConfiguratorLinkPort {
public:
    bool nextPlayerDatagram(std::vector<uint8_t>* payload) override {
        if (waiting.empty()) return false;
        *payload = std::move(waiting.front());
        waiting.pop_front();
        return true;
    }
    void sendClipboardRecord(const std::vector<uint8_t>& body) override {
        StreamerToPlayerUdpMessage record;
        DecodeError error;
        if (!decode_message(body, &record, &error)) __builtin_trap();
        ++clipboards;
    }
    std::deque<std::vector<uint8_t>> waiting;
    int clipboards = 0;
};

struct Model {
    uint16_t last = 0;
    int32_t rejected = 0;
    bool recent = false;
    uint64_t lastTime = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t now = 0;
    ServerState state([&now] { return now; });
    Model model;
    Port port;
    size_t at = 0;
    while (at + 2 <= size) {
        // Step: one byte of clock (its value in tenths of a second, 255 = exactly 5 s), one byte
        // of length, the datagram.
        const uint8_t tick = data[at];
        const size_t length = data[at + 1];
        at += 2;
        if (at + length > size) break;
        now += tick == 255 ? 5'000'000'000ull : uint64_t{tick} * 100'000'000ull;
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;

        PlayerToStreamerUdpMessage decoded;
        DecodeError error;
        const bool decodes = decode_message(datagram, &decoded, &error);
        port.waiting.push_back(std::move(datagram));
        if (decodes) {
            const uint16_t ahead = static_cast<uint16_t>(decoded.sequence_no - model.last);
            if ((ahead >= 1 && ahead <= 32768) || model.rejected > 25) {
                model.last = decoded.sequence_no;
                model.rejected = 0;
                model.recent = true;
                model.lastTime = now;
            } else {
                ++model.rejected;
            }
        }
        if (model.recent && now - model.lastTime > 5'000'000'000ull) model.recent = false;
        state.setClipboard("x");
        state.receiveUdpMessages(port);
        if (!port.waiting.empty()) __builtin_trap();
        auto f = state.fields().lock();
        if (f->udp_last_sequence != model.last || f->udp_rejected != model.rejected || f->udp_recent != model.recent) {
            __builtin_trap();
        }
        if (f->udp_rejected > 26) __builtin_trap();
        if (f->clipboard_out) __builtin_trap();  // a drain always sends what waits
    }
    return 0;
}
