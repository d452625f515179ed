#pragma once
// Debian's liblcrq as the RaptorQ peer of the codec tests and benchmark: one frame, one block,
// its symbols by ESI, and a decode of any set of symbols. liblcrq's header is C with a few
// macros; this wrapper keeps them out of the tests.

#include <cstdint>
#include <optional>
#include <vector>

namespace Mirn::Test {

// The K source and `repair` repair symbols (ESI 0 .. K + repair - 1) of `frame` for symbol
// size T, T bytes each; K = ceil(size / T).
std::vector<std::vector<uint8_t>> lcrq_encode(const std::vector<uint8_t>& frame, uint16_t t, uint32_t repair);
// liblcrq's decode of a frame of `length` bytes from the given symbols; empty when it fails.
std::optional<std::vector<uint8_t>> lcrq_decode(uint64_t length, uint16_t t, const std::vector<uint32_t>& esis,
                                                const std::vector<std::vector<uint8_t>>& symbols);

}  // namespace Mirn::Test
