#include "mirn_rs/sps_parser.h"

#include <algorithm>
#include <vector>

#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace mirn_rs::sps_parser {

namespace {

// Bits of the payload with the emulation-prevention bytes (00 00 03) taken out. Reading past the
// end sets `failed` and yields zeros, so a truncated set is found once at the end.
class BitReader {
public:
    // An SPS is well under 16 KiB: only that much of a long access unit is unescaped.
    BitReader(const uint8_t* data, size_t size) {
        size = std::min<size_t>(size, 16384);
        bytes_.reserve(size);
        int zeros = 0;
        for (size_t i = 0; i < size; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(data[i]);
        }
    }

    uint32_t bit() {
        if (position_ >= bytes_.size() * 8) {
            failed = true;
            return 0;
        }
        const uint32_t value = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
        ++position_;
        return value;
    }
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | bit();
        return value;
    }
    // Exp-Golomb; codes longer than 32 bits are malformed.
    uint32_t ue() {
        int leadingZeros = 0;
        while (bit() == 0) {
            if (failed || ++leadingZeros > 31) {
                failed = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << leadingZeros) - 1 + bits(leadingZeros));
    }
    int32_t se() {
        const uint32_t code = ue();
        const auto magnitude = static_cast<int32_t>((code + 1) / 2);
        return (code & 1u) != 0 ? magnitude : -magnitude;
    }

    bool failed = false;

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

bool fail(const char* why) {
    MIRN_LOG_TRACE("Error parsing H.264 SPS: %s", why);
    return false;
}

bool has_chroma_syntax(uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
        case 139: case 134: case 135: return true;
        default: return false;
    }
}

}  // namespace

bool parse_sps(const uint8_t* buf, size_t length, SpsInfo* out) {
    if (buf == nullptr) dump_core_and_abort("assertion failed: !buf.is_null()");
    static constexpr const char* kSyntax = "Failed to parse SPS";
    BitReader r(buf, length);
    const uint32_t profile = r.bits(8);
    r.bits(16);  // constraint flags, level
    if (r.ue() > 31) return fail(kSyntax);  // set id
    uint32_t chromaFormat = 1;
    bool separateColourPlanes = false;
    if (has_chroma_syntax(profile)) {
        chromaFormat = r.ue();
        if (chromaFormat > 3) return fail(kSyntax);
        if (chromaFormat == 3) separateColourPlanes = r.bit() != 0;
        if (r.ue() > 6 || r.ue() > 6) return fail(kSyntax);  // luma, chroma bit depth - 8
        r.bit();                                             // transform bypass
        if (r.bit() != 0) {                                  // scaling matrices present
            for (int i = 0; i < (chromaFormat != 3 ? 8 : 12) && !r.failed; ++i) {
                if (r.bit() == 0) continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0 && !r.failed; ++j) {
                    const int32_t delta = r.se();
                    if (delta < -128 || delta > 127) return fail(kSyntax);
                    next = (last + delta + 256) % 256;
                    if (next != 0) last = next;
                }
            }
        }
    }
    if (r.ue() > 12) return fail(kSyntax);  // log2 of the largest frame number - 4
    const uint32_t pocType = r.ue();
    if (pocType > 2) return fail(kSyntax);
    if (pocType == 0) {
        if (r.ue() > 12) return fail(kSyntax);
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 255) return fail(kSyntax);
        for (uint32_t i = 0; i < cycle && !r.failed; ++i) r.se();
    }
    r.ue();   // reference frames
    r.bit();  // gaps allowed
    const uint32_t widthMinus1 = r.ue();
    const uint32_t heightMinus1 = r.ue();
    const bool framesOnly = r.bit() != 0;
    if (!framesOnly) r.bit();  // adaptive frame/field
    r.bit();                   // direct 8x8 inference
    uint64_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (r.bit() != 0) {
        for (uint64_t& c : crop) c = r.ue();
    }
    const bool vui = r.bit() != 0;
    if (r.failed) return fail(kSyntax);

    // Sizes are 32-bit; cropping is counted in chroma samples (frame rows doubled for fields).
    static constexpr const char* kSize = "Failed to get pixel dimensions";
    static constexpr uint64_t kMax = UINT32_MAX;
    const uint32_t arrayType = separateColourPlanes ? 0 : chromaFormat;
    const uint64_t unitX = arrayType == 1 || arrayType == 2 ? 2 : 1;
    const uint64_t unitY = (arrayType == 1 ? 2 : 1) * (framesOnly ? 1 : 2);
    if (widthMinus1 > 268435454u) return fail(kSize);
    uint64_t width = (uint64_t{widthMinus1} + 1) * 16;
    uint64_t height = (uint64_t{heightMinus1} + 1) * 16 * (framesOnly ? 1 : 2);
    if (height > kMax) return fail(kSize);
    for (int i = 0; i < 4; ++i) {
        const uint64_t unit = i < 2 ? unitX : unitY;
        uint64_t& side = i < 2 ? width : height;
        if (crop[i] * unit > kMax || crop[i] * unit > side) return fail(kSize);
        side -= crop[i] * unit;
    }

    if (!vui) return fail("Failed to get VUI video signal type");
    if (r.bit() != 0 && r.bits(8) == 255) r.bits(32);  // aspect ratio, extended sample aspect
    if (r.bit() != 0) r.bit();                          // overscan
    if (r.bit() == 0 || r.failed) return fail(r.failed ? kSyntax : "Failed to get VUI video signal type");
    r.bits(3);  // video format
    const uint32_t fullRange = r.bit();
    if (r.bit() == 0 || r.failed) return fail(r.failed ? kSyntax : "Failed to get VUI colour description");
    const uint32_t primaries = r.bits(8);
    const uint32_t transfer = r.bits(8);
    const uint32_t matrix = r.bits(8);
    if (r.failed) return fail(kSyntax);

    out->width = static_cast<uint32_t>(width);
    out->height = static_cast<uint32_t>(height);
    out->video_full_range_flag = static_cast<uint8_t>(fullRange);
    out->colour_primaries = static_cast<uint8_t>(primaries);
    out->transfer_characteristics = static_cast<uint8_t>(transfer);
    out->matrix_coefficients = static_cast<uint8_t>(matrix);
    return true;
}

}  // namespace mirn_rs::sps_parser
