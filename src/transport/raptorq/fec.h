#pragma once
// The forward-error-correction layer of LLTP over the RaptorQ block codec: the object
// transmission information of a frame, the encoding of a whole frame into back-to-back FEC
// packets (4-byte payload id, then one symbol), and the per-frame decoder that the reassembly
// feeds packet by packet. Frames whose blocks exceed what the codec solves are refused here;
// the sender then sends them without repair. Not shared between threads.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "transport/raptorq/raptorq.h"

namespace Mirn::Raptorq {

// Object transmission information (RFC 6330 section 3.3).
struct FecConfig {
    uint64_t transferLength = 0;  // bytes of the frame
    uint16_t symbolSize = 0;      // T, a multiple of the alignment
    uint8_t sourceBlocks = 1;     // Z
    uint16_t subBlocks = 1;       // N
    uint8_t alignment = 8;        // Al
};

inline constexpr uint64_t kDefaultDecoderMemory = 10u * 1024u * 1024u;  // WS of the derivation, bytes
inline constexpr size_t kFecPayloadIdSize = 4;

// The sender's configuration for a frame of `length` bytes and packets of at most
// `maxSymbolSize` symbol bytes (section 4.3 with WS = 10 MiB, Al = 8): T is that size cut
// down to a multiple of 8. Empty when T would be 0, the frame is empty, or a block would need
// sub-blocks or more than kMaxBlockSymbols symbols.
std::optional<FecConfig> derive_fec_config(uint64_t length, uint32_t maxSymbolSize);

// Source block partition of section 4.4.1.2.
struct BlockPartition {
    uint64_t kt = 0;  // ceil(L / T)
    uint32_t kl = 0, ks = 0, zl = 0, zs = 0;
    uint32_t symbolsOf(uint32_t block) const { return block < zl ? kl : ks; }
};
BlockPartition partition(const FecConfig& config);

// True when the configuration can be decoded here (T > 0, N = 1, 1 <= Z, every block within
// kMaxBlockSymbols). Headers from the network are checked with it before a decoder is made.
bool fec_config_supported(const FecConfig& config);

// Encodes `frame`: per block its K source packets and then `repairPerBlock` repair packets
// (ESI K, K + 1, ...), each written as payload id + symbol into `packets` (count * (T + 4)
// bytes). False (logged) for an unsupported configuration or a frame of another length.
bool fec_encode(std::span<const uint8_t> frame, uint32_t repairPerBlock, const FecConfig& config,
                std::vector<uint8_t>& packets, uint32_t& packetCount);

// The per-frame decoder.
class FecDecoder {
public:
    // False for an unsupported configuration (see fec_config_supported).
    bool init(const FecConfig& config);
    // One serialised FEC packet (payload id + T bytes). Returns the whole frame once every
    // block is rebuilt (the same bytes on later calls); empty otherwise. Packets of another
    // size or of a block number beyond the frame are ignored.
    std::optional<std::span<const uint8_t>> decode(std::span<const uint8_t> packet);
    // The frame as far as it is known (rebuilt blocks, received source symbols of the others in
    // place, zeros elsewhere; L bytes) and the number of blocks not rebuilt.
    uint32_t partialResult(std::vector<uint8_t>& out) const;
    const FecConfig& config() const { return config_; }

private:
    FecConfig config_{};
    std::vector<BlockDecoder> blocks_;
    std::vector<uint8_t> frame_;
    bool complete_ = false;
};

}  // namespace Mirn::Raptorq
