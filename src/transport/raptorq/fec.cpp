/*
 * Cuts a frame into source blocks and symbols, turns each block into numbered packets, and
 * rebuilds the frame from such packets on the receiving side. The support check, the encoder and
 * the decoder take their block sizes from partition(), so both ends agree as long as they hold the
 * same FecConfig. A FecDecoder needs a successful init() first; decode() then passes each packet
 * to the block named by its first byte and joins the blocks once none is incomplete.
 */
#include "transport/raptorq/fec.h"

#include <cstring>

#include "transport/raptorq/rfc6330_tables.h"
#include "utils/log.h"

namespace Mirn::Raptorq {
namespace {

// b must be non-zero; the callers check T and Z first. Example: 2500 bytes with T = 1200 give 3699
// / 1200 = 3 symbols.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// KL(n) of section 4.3: the largest K' with K' <= WS / (Al * ceil(T / (Al * n))).
uint32_t max_block_symbols(uint64_t ws, uint32_t al, uint32_t t, uint32_t n) {
    const uint64_t bound = ws / (al * ceil_div(t, static_cast<uint64_t>(al) * n));
    uint32_t best = 0;
    // The last match wins, which is the largest K' because the table rows ascend. The result is 0
    // when no row fits.
    for (const SystematicIndexRow& row : kSystematicIndices) {
        if (row.kPrime <= bound) best = row.kPrime;
    }
    return best;
}

}  // namespace

std::optional<FecConfig> derive_fec_config(uint64_t length, uint32_t maxSymbolSize) {
    // The cap 0xFFF8 is itself a multiple of 8, so T still fits the 16-bit field. A limit of 1203
    // gives T = 1200; one below 8 gives 0 and is refused next.
    const uint32_t t = std::min<uint32_t>(maxSymbolSize, 0xFFF8) / 8 * 8;
    if (length == 0 || t == 0) return std::nullopt;
    FecConfig config;
    config.transferLength = length;
    config.symbolSize = static_cast<uint16_t>(t);
    config.alignment = 8;
    const uint64_t kt = ceil_div(length, t);
    // One block without sub-blocks exactly when Kt <= KL(1); that is all the codec takes.
    if (kt > max_block_symbols(kDefaultDecoderMemory, 8, t, 1) || kt > kMaxBlockSymbols) return std::nullopt;
    config.sourceBlocks = 1;
    config.subBlocks = 1;
    return config;
}

BlockPartition partition(const FecConfig& config) {
    BlockPartition p;
    // Returning the all-zero partition here avoids a division by zero below.
    if (config.symbolSize == 0 || config.sourceBlocks == 0) return p;
    p.kt = ceil_div(config.transferLength, config.symbolSize);
    const uint64_t z = config.sourceBlocks;
    // Clamping, rather than cutting to 32 bits, keeps an oversized count large, so
    // fec_config_supported still refuses it.
    p.kl = static_cast<uint32_t>(std::min<uint64_t>(ceil_div(p.kt, z), UINT32_MAX));
    p.ks = static_cast<uint32_t>(std::min<uint64_t>(p.kt / z, UINT32_MAX));
    // The first zl blocks take one symbol more than the other zs. Kt = 10 and Z = 3 give kl = 4,
    // ks = 3, zl = 1, zs = 2, and 4 + 3 + 3 = 10.
    p.zl = static_cast<uint32_t>(p.kt - static_cast<uint64_t>(p.ks) * z);
    p.zs = static_cast<uint32_t>(z - p.zl);
    return p;
}

bool fec_config_supported(const FecConfig& config) {
    if (config.symbolSize == 0 || config.sourceBlocks == 0 || config.subBlocks != 1) return false;
    if (config.transferLength == 0) return false;
    const BlockPartition p = partition(config);
    // The test on ks refuses more blocks than symbols: Kt = 2 with Z = 3 would leave the third
    // block empty.
    return p.kl >= 1 && p.kl <= kMaxBlockSymbols && (p.ks >= 1 || p.zs == 0);
}

bool fec_encode(std::span<const uint8_t> frame, uint32_t repairPerBlock, const FecConfig& config,
                std::vector<uint8_t>& packets, uint32_t& packetCount) {
    if (!fec_config_supported(config) || frame.size() != config.transferLength) {
        MIRN_LOG_ERROR("Cannot encode a frame of %zu bytes with T %u, Z %u", frame.size(), config.symbolSize,
                       config.sourceBlocks);
        return false;
    }
    // Keeps the highest ESI of a block within the 24 bits of the payload id.
    if (repairPerBlock > 0xFFFFFF - kMaxBlockSymbols) {
        MIRN_LOG_ERROR("Repair count %u out of range", repairPerBlock);
        return false;
    }
    const BlockPartition p = partition(config);
    const size_t t = config.symbolSize;
    const size_t packetSize = t + kFecPayloadIdSize;
    uint64_t total = 0;
    for (uint32_t b = 0; b < config.sourceBlocks; ++b) total += p.symbolsOf(b) + repairPerBlock;
    packets.assign(total * packetSize, 0);
    packetCount = static_cast<uint32_t>(total);

    // Declared outside the loop because the encoder keeps a view of its source, not a copy, and
    // symbol() still reads it after prepare().
    std::vector<uint8_t> padded;
    size_t offset = 0;
    uint8_t* out = packets.data();
    BlockEncoder encoder;
    for (uint32_t b = 0; b < config.sourceBlocks; ++b) {
        const uint32_t k = p.symbolsOf(b);
        const size_t blockBytes = static_cast<size_t>(k) * t;
        std::span<const uint8_t> source;
        // Only the last block can run past the frame, by less than one symbol. 2500 bytes in 3
        // symbols of 1200 need 1100 zero bytes at the end.
        if (offset + blockBytes <= frame.size()) {
            source = frame.subspan(offset, blockBytes);
        } else {
            padded.assign(blockBytes, 0);
            std::memcpy(padded.data(), frame.data() + offset, frame.size() - offset);
            source = padded;
        }
        offset += blockBytes;
        if (!encoder.prepare(source, config.symbolSize)) {
            MIRN_LOG_ERROR("RaptorQ block %u of %u symbols could not be prepared", b, k);
            return false;
        }
        for (uint32_t esi = 0; esi < k + repairPerBlock; ++esi) {
            out[0] = static_cast<uint8_t>(b);
            // The ESI is written high byte first: 70000 becomes 01 11 70.
            out[1] = static_cast<uint8_t>(esi >> 16);
            out[2] = static_cast<uint8_t>(esi >> 8);
            out[3] = static_cast<uint8_t>(esi);
            encoder.symbol(esi, out + kFecPayloadIdSize);
            out += packetSize;
        }
    }
    return true;
}

bool FecDecoder::init(const FecConfig& config) {
    *this = FecDecoder{};
    if (!fec_config_supported(config)) return false;
    config_ = config;
    const BlockPartition p = partition(config);
    blocks_.resize(config.sourceBlocks);
    for (uint32_t b = 0; b < config.sourceBlocks; ++b) {
        // One failing block empties the list, and decode() then ignores every packet.
        if (!blocks_[b].init(p.symbolsOf(b), config.symbolSize)) {
            blocks_.clear();
            return false;
        }
    }
    return true;
}

std::optional<std::span<const uint8_t>> FecDecoder::decode(std::span<const uint8_t> packet) {
    // The blocks are gone once the frame is complete, so late packets are answered from frame_.
    if (complete_) return std::span<const uint8_t>(frame_);
    if (blocks_.empty() || packet.size() != config_.symbolSize + kFecPayloadIdSize) return std::nullopt;
    const uint32_t sbn = packet[0];
    const uint32_t esi = (static_cast<uint32_t>(packet[1]) << 16) | (static_cast<uint32_t>(packet[2]) << 8) | packet[3];
    if (sbn >= blocks_.size()) return std::nullopt;
    // The return value is not needed: the scan below asks every block, and a duplicate packet
    // changes nothing.
    blocks_[sbn].add(esi, packet.subspan(kFecPayloadIdSize));
    for (const BlockDecoder& block : blocks_) {
        if (!block.complete()) return std::nullopt;
    }
    frame_.clear();
    if (blocks_.size() == 1) {
        frame_ = blocks_[0].takeBlock();
    } else {
        frame_.reserve(config_.transferLength);
        for (const BlockDecoder& block : blocks_) frame_.insert(frame_.end(), block.block().begin(), block.block().end());
    }
    // Cuts off the zero padding that the encoder added to the last symbol.
    frame_.resize(config_.transferLength);
    complete_ = true;
    blocks_.clear();
    return std::span<const uint8_t>(frame_);
}

uint32_t FecDecoder::partialResult(std::vector<uint8_t>& out) const {
    out.clear();
    if (complete_) {
        out = frame_;
        return 0;
    }
    // Without blocks the loop is skipped: before a successful init() the result is 0 with an empty
    // `out`.
    uint32_t missing = 0;
    std::vector<uint8_t> part;
    for (const BlockDecoder& block : blocks_) {
        block.partial(part);
        if (!block.complete()) ++missing;
        out.insert(out.end(), part.begin(), part.end());
    }
    if (out.size() > config_.transferLength) out.resize(config_.transferLength);
    return missing;
}

}  // namespace Mirn::Raptorq
