// libFuzzer target of the com-channel receiver: a run of datagram bodies (see
// com_channel_fuzz_input.h) through one link's receive side, with a small refusal limit so that
// resynchronisations happen. No input may crash it, read outside a buffer or deliver a message
// larger than the largest message.

#include <cstdint>
#include <vector>

#include "fuzz/com_channel_fuzz_input.h"
#include "network/com_channel_receiver.h"

namespace {

struct Check final : Mirn::ComChannelDelivery {
    void deliver(uint32_t, const uint8_t* data, int32_t size, const Mirn::Uuid&) override {
        if (size < 0 || size > Mirn::ComChannelWire::kMaxMessageSize || (size > 0 && data == nullptr)) __builtin_trap();
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mirn::LinkSharedData shared;
    shared.limits.maxInvalidPacketsInARow = 3;
    Check check;
    Mirn::ComChannelReceiver receiver(shared, check, Mirn::Uuid{});
    Mirn::FuzzInput::for_each_datagram(data, size, [&](const uint8_t* d, int32_t n) { receiver.handleDatagram(d, n); });
    return 0;
}
