/*
 * Runs one frame through liblcrq in either direction, as a second RaptorQ implementation to
 * compare with. Each call sets up its own rq_t from frame length and symbol size and frees it
 * before returning, so no state passes between calls.
 */
#include "transport/lcrq_peer.h"

extern "C" {
#include <lcrq.h>
}

#include <cstring>

namespace Mirn::Test {

std::vector<std::vector<uint8_t>> lcrq_encode(const std::vector<uint8_t>& frame, uint16_t t, uint32_t repair) {
    std::vector<std::vector<uint8_t>> out;
    rq_t* rq = rq_init(frame.size(), t);
    if (!rq) return out;
    std::vector<uint8_t> copy = frame;
    rq_encode(rq, copy.data(), copy.size());
    const uint32_t k = rq_K(rq);
    for (uint32_t esi = 0; esi < k + repair; ++esi) {
        rq_pid_t pid = 0;
        pid = rq_pidsetesi(pid, esi);
        std::vector<uint8_t> symbol(t);
        rq_symbol(rq, &pid, symbol.data(), 0);
        out.push_back(std::move(symbol));
    }
    rq_free(rq);
    return out;
}

std::optional<std::vector<uint8_t>> lcrq_decode(uint64_t length, uint16_t t, const std::vector<uint32_t>& esis,
                                                const std::vector<std::vector<uint8_t>>& symbols) {
    rq_t* rq = rq_init(length, t);
    if (!rq) return std::nullopt;
    const uint32_t k = rq_K(rq);
    std::vector<uint8_t> enc(symbols.size() * t);
    // Symbol i must hold at least t bytes and belong to esis[i]; both lists need the same length.
    for (size_t i = 0; i < symbols.size(); ++i) std::memcpy(enc.data() + i * t, symbols[i].data(), t);
    std::vector<uint32_t> ids = esis;
    std::vector<uint8_t> dec(static_cast<size_t>(k) * t, 0);
    const int rc = rq_decode(rq, dec.data(), enc.data(), ids.data(), static_cast<uint32_t>(ids.size()));
    rq_free(rq);
    if (rc != 0) return std::nullopt;
    // The decoder fills K whole symbols; this drops the padding. 10000 bytes at T = 528 give K =
    // 19 and 10032 bytes, so 32 go.
    dec.resize(length);
    return dec;
}

}  // namespace Mirn::Test
