#include "mirn_rs/sps_parser.h"

#include <vector>

#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace mirn_rs::sps_parser {

namespace {

// Bits of the payload with the emulation-prevention bytes (00 00 03) taken out. Reading past the
// end sets `failed` and yields zeros, so a truncated set is found once at the end.
class BitReader {
public:
    BitReader(const uint8_t* data, int32_t size) {
        bytes_.reserve(static_cast<size_t>(size));
        int zeros = 0;
        for (int32_t i = 0; i < size; ++i) {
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
    MIRN_LOG_ERROR("Error parsing H.264 SPS: %s", why);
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

bool parse_sps(const uint8_t* data, int32_t size, SpsInfo* out) {
    MIRN_ASSERT(data != nullptr && out != nullptr);
    BitReader r(data, size < 0 ? 0 : size);
    const uint32_t profile = r.bits(8);
    r.bits(16);  // constraint flags, level
    r.ue();      // set id
    uint32_t chromaFormat = 1;
    bool separateColourPlanes = false;
    if (has_chroma_syntax(profile)) {
        chromaFormat = r.ue();
        if (chromaFormat == 3) separateColourPlanes = r.bit() != 0;
        r.ue();   // luma bit depth - 8
        r.ue();   // chroma bit depth - 8
        r.bit();  // transform bypass
        if (r.bit() != 0) {  // scaling matrices present
            for (int i = 0; i < (chromaFormat != 3 ? 8 : 12) && !r.failed; ++i) {
                if (r.bit() == 0) continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0 && !r.failed; ++j) {
                    next = (last + r.se() + 256) % 256;
                    if (next != 0) last = next;
                }
            }
        }
    }
    if (chromaFormat > 3) return fail("Failed to parse SPS");
    r.ue();  // log2 of the largest frame number - 4
    const uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 255) return fail("Failed to parse SPS");
        for (uint32_t i = 0; i < cycle; ++i) r.se();
    }
    r.ue();   // reference frames
    r.bit();  // gaps allowed
    const uint64_t widthInMacroblocks = uint64_t{r.ue()} + 1;
    const uint64_t heightInMapUnits = uint64_t{r.ue()} + 1;
    const bool framesOnly = r.bit() != 0;
    if (!framesOnly) r.bit();  // adaptive frame/field
    r.bit();                   // direct 8x8 inference
    uint64_t crop[4] = {0, 0, 0, 0};
    if (r.bit() != 0) {
        for (uint64_t& c : crop) c = r.ue();
    }
    const bool vui = r.bit() != 0;
    if (r.failed) return fail("Failed to parse SPS");

    // Cropping is counted in chroma samples (frame rows doubled for field coding).
    const uint32_t arrayType = separateColourPlanes ? 0 : chromaFormat;
    const uint64_t unitX = arrayType == 0 || arrayType == 3 ? 1 : 2;
    const uint64_t unitY = (arrayType == 1 ? 2 : 1) * (framesOnly ? 1 : 2);
    const uint64_t fullWidth = widthInMacroblocks * 16;
    const uint64_t fullHeight = heightInMapUnits * 16 * (framesOnly ? 1 : 2);
    const uint64_t cropX = unitX * (crop[0] + crop[1]);
    const uint64_t cropY = unitY * (crop[2] + crop[3]);
    if (cropX >= fullWidth || cropY >= fullHeight || fullWidth - cropX > 16384 || fullHeight - cropY > 16384) {
        return fail("Failed to get pixel dimensions");
    }

    if (!vui) return fail("Failed to get VUI video signal type");
    if (r.bit() != 0 && r.bits(8) == 255) r.bits(32);  // aspect ratio, extended sample aspect
    if (r.bit() != 0) r.bit();                          // overscan
    if (r.bit() == 0 || r.failed) return fail("Failed to get VUI video signal type");
    r.bits(3);  // video format
    const uint32_t fullRange = r.bit();
    if (r.bit() == 0 || r.failed) return fail("Failed to get VUI colour description");
    const uint32_t primaries = r.bits(8);
    const uint32_t transfer = r.bits(8);
    const uint32_t matrix = r.bits(8);
    if (r.failed) return fail("Failed to get VUI colour description");

    out->width = static_cast<int32_t>(fullWidth - cropX);
    out->height = static_cast<int32_t>(fullHeight - cropY);
    out->fullRange = static_cast<uint8_t>(fullRange);
    out->colourPrimaries = static_cast<uint8_t>(primaries);
    out->transferCharacteristics = static_cast<uint8_t>(transfer);
    out->matrixCoefficients = static_cast<uint8_t>(matrix);
    return true;
}

}  // namespace mirn_rs::sps_parser
