// The H.264 sequence parameter set read ahead of the NVDEC parser, on streams libx264 makes:
// picture size with cropping, the VUI colour values, leading access-unit delimiters, and the
// sets that do not say enough.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/log_capture.h"
#include "mirn_rs/sps_parser.h"
#include "modules/video_decoder/nvdec/nvdec.h"
#include "modules/video_decoder/support/stream_maker.h"

namespace Mirn {
namespace {

std::vector<uint8_t> first_packet(int32_t width, int32_t height, AVColorSpace space, AVColorRange range) {
    TestUtil::StreamSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = 2;
    spec.colorspace = space;
    spec.range = range;
    const TestUtil::CodedStream stream = TestUtil::make_stream(spec);
    EXPECT_TRUE(stream.ok) << stream.error;
    return stream.ok ? stream.packets.front() : std::vector<uint8_t>{};
}

TEST(SpsPreParse, AnnouncesTheSequenceOfAKeyFrame) {
    struct Case {
        int32_t width, height;
        AVColorSpace space;
        AVColorRange range;
        uint32_t codedHeight;
        uint8_t primaries;
        uint8_t fullRange;
    };
    for (const Case& c : {Case{1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 1088, 1, 1},
                          Case{1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 720, 1, 0},
                          Case{64, 48, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 48, 6, 0},
                          Case{98, 54, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, 64, 6, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<uint8_t> packet = first_packet(c.width, c.height, c.space, c.range);
        ASSERT_FALSE(packet.empty());
        cuda::CUVIDEOFORMAT format{};
        ASSERT_TRUE(nvdec_format_from_sps(packet.data(), packet.size(), format));
        EXPECT_EQ(format.codec, cuda::cudaVideoCodec_H264);
        EXPECT_EQ(format.coded_width, static_cast<uint32_t>((c.width + 15) / 16 * 16));
        EXPECT_EQ(format.coded_height, c.codedHeight);
        EXPECT_EQ(format.display_area.left, 0);
        EXPECT_EQ(format.display_area.top, 0);
        EXPECT_EQ(format.display_area.right, c.width);
        EXPECT_EQ(format.display_area.bottom, c.height);
        EXPECT_EQ(format.chroma_format, cuda::cudaVideoChromaFormat_420);
        EXPECT_EQ(format.video_signal_description.video_format, 5);
        EXPECT_EQ(format.video_signal_description.video_full_range_flag, c.fullRange);
        EXPECT_EQ(format.video_signal_description.color_primaries, c.primaries);
        EXPECT_EQ(format.video_signal_description.transfer_characteristics, c.primaries);
        EXPECT_EQ(format.video_signal_description.matrix_coefficients, c.primaries);
    }
}

TEST(SpsPreParse, SkipsLeadingAccessUnitDelimiters) {
    const std::vector<uint8_t> packet = first_packet(64, 48, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    ASSERT_FALSE(packet.empty());
    std::vector<uint8_t> delimited = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x09, 0xF0};
    delimited.insert(delimited.end(), packet.begin(), packet.end());
    cuda::CUVIDEOFORMAT format{};
    ASSERT_TRUE(nvdec_format_from_sps(delimited.data(), delimited.size(), format));
    EXPECT_EQ(format.display_area.right, 64);
    EXPECT_EQ(format.display_area.bottom, 48);
}

TEST(SpsPreParse, UnitsThatAnnounceNothing) {
    TestUtil::StreamSpec spec;
    spec.frames = 3;
    spec.colorspace = AVCOL_SPC_BT709;
    const TestUtil::CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    const std::vector<uint8_t> key = stream.packets.front();
    cuda::CUVIDEOFORMAT format{};
    format.coded_width = 77;
    testing::internal::CaptureStderr();
    // Not a parameter set: a later picture, a unit without a 4-byte start code, a short unit.
    EXPECT_FALSE(nvdec_format_from_sps(stream.packets[1].data(), stream.packets[1].size(), format));
    EXPECT_FALSE(nvdec_format_from_sps(key.data() + 1, key.size() - 1, format));
    EXPECT_FALSE(nvdec_format_from_sps(key.data(), 4, format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(format.coded_width, 77u) << "left as it was";

    // A set cut short after its header (the reader traces why: it runs on every key frame).
    TestUtil::CountingLogCapture log;
    EXPECT_FALSE(nvdec_format_from_sps(key.data(), 8, format));
    EXPECT_EQ(log.count("Error parsing H.264 SPS: Failed to parse SPS"), 1) << log.all();

    // libx264 writes no video signal type for a stream that does not describe its colours.
    const std::vector<uint8_t> plain = first_packet(64, 48, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG);
    ASSERT_FALSE(plain.empty());
    EXPECT_FALSE(nvdec_format_from_sps(plain.data(), plain.size(), format));
    EXPECT_EQ(log.count("Error parsing H.264 SPS: Failed to get VUI video signal type"), 1) << log.all();
    EXPECT_EQ(format.coded_width, 77u);
}

TEST(SpsParserVui, AHandMadeSetReadThroughItsEscapes) {
    // A Baseline set of 16 x 16 macroblocks: profile 66, constraint flags and level 0 (so the
    // next byte is escaped by an emulation-prevention byte: 00 00 03), then the bits
    // id ue(0), frame number ue(0), order type ue(0), its lsb ue(0), reference frames ue(0),
    // gaps 0, width and height ue(15) each, frames only 1, direct 1, no crop, VUI 1: no aspect
    // ratio, no overscan, signal type 1 (format 5, full range 1), colours 1: 1, 1, 1; stop bit.
    const std::vector<uint8_t> set = {66,         0,          0,          3,          0b11111000, 0b00100000,
                                      0b00010000, 0b11010011, 0b01110000, 0b00010000, 0b00010000, 0b00011000};
    mirn_rs::sps_parser::SpsInfo info;
    ASSERT_TRUE(mirn_rs::sps_parser::parse_sps(set.data(), set.size(), &info));
    EXPECT_EQ(info.width, 256u);
    EXPECT_EQ(info.height, 256u);
    EXPECT_EQ(info.video_full_range_flag, 1);
    EXPECT_EQ(info.colour_primaries, 1);
    EXPECT_EQ(info.transfer_characteristics, 1);
    EXPECT_EQ(info.matrix_coefficients, 1);

    // Without the colour description the set says too little, and the record stays as it was.
    std::vector<uint8_t> noColours(set.begin(), set.begin() + 9);
    noColours[8] = 0b01100000;  // ... format 5, full range 1, colour description 0
    mirn_rs::sps_parser::SpsInfo untouched;
    TestUtil::CountingLogCapture log;
    EXPECT_FALSE(mirn_rs::sps_parser::parse_sps(noColours.data(), noColours.size(), &untouched));
    EXPECT_EQ(log.count("Error parsing H.264 SPS: Failed to get VUI colour description"), 1) << log.all();
    EXPECT_EQ(untouched.width, 0u);
}

}  // namespace
}  // namespace Mirn
