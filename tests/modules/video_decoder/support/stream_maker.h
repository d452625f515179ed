#pragma once
// Coded test streams made with libavcodec's encoders (libx264, libx265, mjpeg): a moving
// pattern of w x h pictures, one packet per access unit, each packet a self-contained Annex B
// access unit (parameter sets in front of every key frame), plus the YUV pictures that went in.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace Mirn::TestUtil {

struct YuvPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> y, u, v;  // tightly packed planes (4:2:0)
};

struct CodedStream {
    std::vector<std::vector<uint8_t>> packets;
    bool ok = false;
    std::string error;
};

struct StreamSpec {
    std::string encoder = "libx264";  // "libx264", "libx265", "mjpeg"
    int32_t width = 64, height = 48, frames = 10;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_MPEG;
    int32_t gop = 30;
    bool still = false;  // every frame shows the first picture (no movement)
};

CodedStream make_stream(const StreamSpec& spec);

// The pictures of a stream decoded by a plain libavcodec decoder of its own: the reference.
std::vector<YuvPicture> reference_decode(const std::string& decoder, const CodedStream& stream);

// RGBA8 of a 4:2:0 picture in colour format 0-3 (the YCbCr tables of the conversion shaders).
std::vector<uint8_t> yuv_to_rgba(const YuvPicture& picture, int32_t colorFormat);

}  // namespace Mirn::TestUtil
