// The sequence parameter set reader on sets written bit by bit: frame and field coded sizes with
// cropping, the crop units of the chroma formats, emulation-prevention bytes, trailing slice
// bytes, and the failures with their texts (trace level) that leave the record as it was.

#include "mirn_rs/sps_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/log_capture.h"

namespace {

using mirn_rs::sps_parser::parse_sps;
using mirn_rs::sps_parser::SpsInfo;

// Packs bits from the top of each byte downwards. used_ counts bits, not bytes, and a zero byte is
// appended whenever a new one begins, so positions not yet written are zero and finish() needs no
// padding.
class BitWriter {
public:
    // A count of 0 writes nothing, which ue(0) relies on for its empty run of leading zeros.
    void bits(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit(static_cast<uint32_t>((value >> i) & 1u));
    }
    void bit(uint32_t b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b != 0) bytes_.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
        ++used_;
    }
    // Unsigned Exp-Golomb code: value + 1 in binary, preceded by one zero for each bit after its
    // first. For 4 that is 5, binary 101, so 00101 is written. The sum is 64 bits wide so that the
    // largest uint32_t does not wrap to 0.
    void ue(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0) ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    // The RBSP stop bit and alignment.
    std::vector<uint8_t> finish() {
        bit(1);
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

// Inserts the emulation-prevention byte wherever two zeros precede a byte of 0 to 3.
std::vector<uint8_t> escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // The count restarts after an insertion, so four zeros become 0 0 3 0 0.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The defaults give an uncropped picture of 120 x 16 = 1920 by 68 x 16 = 1088 samples; the tests
// copy a set and change single fields.
struct Set {
    uint32_t profile = 100;
    uint32_t chroma = 1;
    uint32_t widthMbs = 120, heightMapUnits = 68;
    bool framesOnly = true;
    // Counted in crop units, whose size depends on chroma and framesOnly, not in samples.
    uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    bool vui = true;
    bool zeroAspect = false;  // a 0:1 extended sample aspect: a long run of zero bits
    bool signalType = true;
    bool colours = true;
    uint32_t fullRange = 1, primaries = 1, transfer = 13, matrix = 5;

    // Starts at the profile byte, with no unit header, and is not yet escaped. The order and
    // conditions of the fields must match what the parser reads: one bit too many or too few
    // shifts everything after it.
    std::vector<uint8_t> rbsp() const {
        BitWriter w;
        w.bits(profile, 8);
        w.bits(0, 8);   // constraint flags
        w.bits(40, 8);  // level
        w.ue(0);        // set id
        // Only this branch writes chroma, so with profile 66 that field has no effect.
        if (profile == 100) {
            w.ue(chroma);
            if (chroma == 3) w.bit(0);  // no separate colour planes
            w.ue(0);
            w.ue(0);
            w.bit(0);
            w.bit(0);
        }
        w.ue(0);  // log2 of the largest frame number - 4
        w.ue(0);  // order count type
        w.ue(2);  // its lsb size - 4
        w.ue(1);  // reference frames
        w.bit(0);
        w.ue(widthMbs - 1);
        w.ue(heightMapUnits - 1);
        w.bit(framesOnly ? 1 : 0);
        if (!framesOnly) w.bit(0);
        w.bit(1);
        const bool cropped = crop[0] + crop[1] + crop[2] + crop[3] != 0;
        w.bit(cropped ? 1 : 0);
        if (cropped) {
            for (uint32_t c : crop) w.ue(c);
        }
        w.bit(vui ? 1 : 0);
        if (vui) {
            w.bit(zeroAspect ? 1 : 0);
            // The 16 zeros of the width and 15 of the height make 31 in a row. They cover at least
            // three whole bytes at any alignment, so escape() has to insert a byte.
            if (zeroAspect) {
                w.bits(255, 8);
                w.bits(0, 16);
                w.bits(1, 16);
            }
            w.bit(0);  // overscan
            w.bit(signalType ? 1 : 0);
            if (signalType) {
                w.bits(5, 3);
                w.bit(fullRange);
                w.bit(colours ? 1 : 0);
                if (colours) {
                    w.bits(primaries, 8);
                    w.bits(transfer, 8);
                    w.bits(matrix, 8);
                }
            }
            w.bits(0, 5);  // chroma location, timing, HRDs, picture structure
            w.bit(0);      // bitstream restriction
        }
        return w.finish();
    }
};

TEST(SpsParser, CroppedSizesOfTheChromaFormatsAndFieldCoding) {
    struct Case {
        const char* what;
        Set set;
        uint32_t width, height;
    };
    Set hd;
    // Four units of 2 rows take 8 from 1088 and leave 1080.
    hd.crop[3] = 4;
    Set fields = hd;
    // A map unit now spans two macroblock rows, 34 x 32 = 1088, and a crop unit four sample rows,
    // so 2 x 4 = 8 come off.
    fields.framesOnly = false;
    fields.heightMapUnits = 34;
    fields.crop[3] = 2;
    Set full444 = hd;
    full444.chroma = 3;
    full444.crop[0] = 3;
    full444.crop[3] = 8;
    Set mono = full444;
    mono.chroma = 0;
    Set baseline = hd;
    baseline.profile = 66;
    baseline.crop[1] = 1;
    Set uncropped = hd;
    uncropped.crop[3] = 0;
    const Case cases[] = {
        {"120 x 68 macroblocks, bottom crop 4", hd, 1920, 1080},
        {"field coded, 34 map units, bottom crop 2", fields, 1920, 1080},
        {"4:4:4 crops in single samples", full444, 1917, 1080},
        {"monochrome crops in single samples", mono, 1917, 1080},
        {"Baseline (4:2:0 implied), right crop 1", baseline, 1918, 1080},
        {"no cropping", uncropped, 1920, 1088},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = escape(c.set.rbsp());
        SpsInfo info;
        ASSERT_TRUE(parse_sps(bytes.data(), bytes.size(), &info));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // The colour fields follow the sizes and are the same in each case, so a size field read
        // with the wrong length shows up here too.
        EXPECT_EQ(info.video_full_range_flag, 1);
        EXPECT_EQ(info.colour_primaries, 1);
        EXPECT_EQ(info.transfer_characteristics, 13);
        EXPECT_EQ(info.matrix_coefficients, 5);
    }
}

TEST(SpsParser, EscapesAndTrailingBytesChangeNothing) {
    Set plain;
    plain.crop[3] = 4;
    plain.fullRange = 0;
    plain.primaries = 9;
    plain.transfer = 16;
    plain.matrix = 9;
    Set zeros = plain;
    zeros.zeroAspect = true;
    const std::vector<uint8_t> rbsp = zeros.rbsp();
    const std::vector<uint8_t> escaped = escape(rbsp);
    ASSERT_GT(escaped.size(), rbsp.size()) << "the zero run before the colours needs an escape";

    std::vector<uint8_t> withSlices = escape(plain.rbsp());
    // Start codes and further units follow the set directly; they must neither fail the parse nor
    // alter a value.
    for (uint8_t b : {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84}) withSlices.push_back(b);
    for (const std::vector<uint8_t>& bytes : {escaped, withSlices}) {
        SpsInfo info;
        ASSERT_TRUE(parse_sps(bytes.data(), bytes.size(), &info));
        EXPECT_EQ(info.width, 1920u);
        EXPECT_EQ(info.height, 1080u);
        EXPECT_EQ(info.video_full_range_flag, 0);
        EXPECT_EQ(info.colour_primaries, 9);
        EXPECT_EQ(info.transfer_characteristics, 16);
        EXPECT_EQ(info.matrix_coefficients, 9);
    }
}

TEST(SpsParser, FailuresAreTracedAndLeaveTheRecord) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    Set hd;
    hd.crop[3] = 4;
    const std::vector<uint8_t> whole = escape(hd.rbsp());
    Set overCropped = hd;
    overCropped.crop[0] = 500;
    overCropped.crop[1] = 461;  // 2 x 961 = 1922 > 1920
    Set noVui = hd;
    noVui.vui = false;
    Set noSignal = hd;
    noSignal.signalType = false;
    Set noColours = hd;
    noColours.colours = false;
    Set badChroma = hd;
    badChroma.chroma = 4;
    // The whole set takes 118 bits, 15 bytes without any escape. Dropping four bytes leaves 88
    // bits, and the colour flag is the 87th, so the data end one bit into the primaries: a read
    // past the end, not a missing description.
    const Case cases[] = {
        {"cut after the level", {whole.begin(), whole.begin() + 3}, "Failed to parse SPS"},
        {"cut before the colours", {whole.begin(), whole.end() - 4}, "Failed to parse SPS"},
        {"chroma format 4", escape(badChroma.rbsp()), "Failed to parse SPS"},
        {"crops wider than the picture", escape(overCropped.rbsp()), "Failed to get pixel dimensions"},
        {"no VUI", escape(noVui.rbsp()), "Failed to get VUI video signal type"},
        {"VUI without signal type", escape(noSignal.rbsp()), "Failed to get VUI video signal type"},
        {"signal type without colours", escape(noColours.rbsp()), "Failed to get VUI colour description"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mirn::TestUtil::CountingLogCapture log;
        SpsInfo info;
        // Neither value occurs in the sets above (1920 wide, primaries 1), so a partial write
        // before the failure would be noticed.
        info.width = 77;
        info.colour_primaries = 3;
        EXPECT_FALSE(parse_sps(c.bytes.data(), c.bytes.size(), &info));
        EXPECT_EQ(log.count(std::string("Error parsing H.264 SPS: ") + c.text), 1) << log.all();
        EXPECT_EQ(log.countErrors("SPS"), 0) << "trace level only";
        EXPECT_EQ(info.width, 77u);
        EXPECT_EQ(info.colour_primaries, 3);
    }
    // Empty input needs a real address, since a null one ends the process instead of returning
    // false.
    const uint8_t one = 0;
    SpsInfo info;
    EXPECT_FALSE(parse_sps(&one, 0, &info));
}

TEST(SpsParserDeathTest, NullBufferEndsTheProcess) {
    SpsInfo info;
    EXPECT_DEATH(parse_sps(nullptr, 10, &info), "assertion failed: !buf.is_null\\(\\)");
}

}  // namespace
