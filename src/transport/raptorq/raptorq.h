#pragma once
// The RaptorQ code of RFC 6330 for one source block: the parameters that follow from K, the
// tuple and LT row of an internal symbol id, the solve for the intermediate symbols, and a block
// encoder and decoder built on it. The result is fixed by the RFC, so the symbols are those of
// any other conforming codec (the tests hold them against liblcrq byte for byte).
//
// The solve is the RFC's inactivation decoding (section 5.4.2) on a dense coefficient matrix:
// a min-degree pivot pass over the sparse rows that moves the other columns of the chosen row to
// the inactive end, Gaussian elimination of the small inactive block, and back substitution.
// Symbol operations are applied as the matrix changes; the coefficient matrix costs K'^2 bytes
// while a solve runs, which is why blocks are limited to kMaxBlockSymbols source symbols.
// Objects are not shared between threads; separate objects may be used on separate threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Mirn::Raptorq {

// The largest source-symbol count the codec handles in one block (K' then 8192 and the solve's
// matrix about 72 MB). RFC 6330 allows 56403; callers send larger frames without repair.
inline constexpr uint32_t kMaxBlockSymbols = 8192;

struct BlockParams {
    uint32_t k = 0;       // source symbols
    uint32_t kPrime = 0;  // K': the smallest supported count >= K
    uint32_t j = 0;       // systematic index J(K')
    uint32_t s = 0;       // LDPC symbols
    uint32_t h = 0;       // HDPC symbols
    uint32_t w = 0;       // LT symbols
    uint32_t l = 0;       // intermediate symbols K' + S + H
    uint32_t p = 0;       // permanently inactive symbols L - W
    uint32_t p1 = 0;      // smallest prime >= P
    uint32_t b = 0;       // W - S
};

// The parameters for K source symbols; false for K = 0 or K above 56403.
bool block_params(uint32_t k, BlockParams& out);

// The intermediate-symbol columns of the LT row of internal symbol id `isi` (section 5.3.5.3),
// in generation order; a column may repeat (the repeats cancel in sums).
void lt_columns(const BlockParams& params, uint32_t isi, std::vector<uint32_t>& columns);

// Internal symbol id of an encoding symbol id: source ids stay, repair ids skip the padding.
inline uint32_t esi_to_isi(const BlockParams& params, uint32_t esi) {
    return esi < params.k ? esi : esi + (params.kPrime - params.k);
}

// The L intermediate symbols of a solve, left where the elimination put them.
struct IntermediateSymbols {
    std::unique_ptr<uint8_t[]> storage;
    std::vector<size_t> offsetOf;  // per intermediate symbol: its byte offset in storage
    const uint8_t* symbol(uint32_t column) const { return storage.get() + offsetOf[column]; }
};

// One block's encoder: the intermediate symbols of the block's source symbols.
class BlockEncoder {
public:
    // `source` holds K * T bytes (the last symbol already padded with zeros). False when the
    // parameters are unusable (K out of range, T = 0); the solve of a valid block cannot fail.
    bool prepare(std::span<const uint8_t> source, uint16_t symbolSize);
    // Writes the T bytes of encoding symbol `esi`: a copy of a source symbol below K, else repair.
    void symbol(uint32_t esi, uint8_t* out) const;
    const BlockParams& params() const { return params_; }

private:
    BlockParams params_{};
    uint16_t symbolSize_ = 0;
    std::span<const uint8_t> source_;
    IntermediateSymbols intermediate_;
    mutable std::vector<uint32_t> columns_;
};

// One block's decoder: collects encoding symbols and rebuilds the block once it can.
class BlockDecoder {
public:
    // False when K = 0, K > kMaxBlockSymbols or T = 0.
    bool init(uint32_t sourceSymbols, uint16_t symbolSize);
    // Takes one symbol of T bytes; duplicates and symbols after the block is rebuilt are
    // ignored. Returns true once the block is rebuilt (then `block()` holds K * T bytes).
    bool add(uint32_t esi, std::span<const uint8_t> symbol);
    bool complete() const { return complete_; }
    std::span<const uint8_t> block() const { return block_; }
    // Moves the rebuilt block out (the decoder is spent afterwards).
    std::vector<uint8_t> takeBlock() { return std::move(block_); }
    // The block as far as it is known: received source symbols in place, zeros elsewhere.
    void partial(std::vector<uint8_t>& out) const;

private:
    bool tryDecode();

    BlockParams params_{};
    uint16_t symbolSize_ = 0;
    bool complete_ = false;
    uint32_t sourceReceived_ = 0;
    uint32_t failedAt_ = 0;                 // symbol count of the last failed solve
    std::vector<uint8_t> block_;            // K * T: received source symbols in place
    std::vector<uint8_t> sourceSeen_;       // per source ESI
    std::vector<uint32_t> repairIds_;       // ESIs of the repair symbols kept in repair_
    std::vector<uint8_t> repair_;           // repair symbols, T bytes each
};

}  // namespace Mirn::Raptorq
