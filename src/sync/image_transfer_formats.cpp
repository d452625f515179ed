/*
 * Turns the packed bytes of a captured frame into an RGB or RGBA texture along one of two paths.
 * On the GPU path, convert uploads the pixel buffer into the input texture and draws a quad with
 * the format's shader into the output, or uploads directly where the format has no shader. On the
 * CPU path, convertMapped converts in memory, compares the result with the picture before and
 * uploads it. The choice combines a flag fixed at construction with the current settings. Byte
 * sizes, input texture sizes and plane offsets are computed separately but describe the same
 * buffer, so they have to change together.
 */
#include "sync/image_transfer_formats.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

using F = VideoCaptureFormat;

// How a member uploads and converts.
struct Member {
    const char* shader;   // null: uploads straight into the output
    TextureFormat input;
    TextureFormat output;
};

// The input format says how the raw bytes are grouped into texels, not what the colours are: yuyv
// goes in as RGBA because four bytes carry two pixels. Both Bayer depths share one shader and
// differ in the input texture and in the uniforms.
Member member_of(F format) {
    switch (format) {
        case F::rgb: return {nullptr, TextureFormat::RGB, TextureFormat::RGB};
        case F::bgr: return {"bgr_to_rgb", TextureFormat::RGB, TextureFormat::RGB};
        case F::yuv: return {"yuv_to_rgb", TextureFormat::Red, TextureFormat::RGB};
        case F::nv12: return {"nv12_to_rgb", TextureFormat::Red, TextureFormat::RGB};
        case F::yuyv: return {"yuyv_to_rgb", TextureFormat::RGBA, TextureFormat::RGB};
        case F::uyvy: return {"uyvy_to_rgb", TextureFormat::RGBA, TextureFormat::RGB};
        case F::raw: return {"bayer_to_rgb", TextureFormat::Red, TextureFormat::RGB};
        case F::mono16: return {"mono16_to_rgb", TextureFormat::Red16, TextureFormat::RGB};
        case F::raw16: return {"bayer_to_rgb", TextureFormat::Red16, TextureFormat::RGB};
        case F::mono8: return {"mono8_to_rgb", TextureFormat::Red, TextureFormat::RGB};
        case F::raw10: return {"raw10_to_rgb", TextureFormat::Red, TextureFormat::RGB};
        case F::rgba: return {nullptr, TextureFormat::RGBA, TextureFormat::RGBA};
        case F::v210: return {"v210_to_rgb", TextureFormat::RGBA8UI, TextureFormat::RGB};
        case F::bgra: return {"bgra_to_rgba", TextureFormat::RGBA, TextureFormat::RGBA};
        case F::argb: return {"argb_to_rgba", TextureFormat::RGBA, TextureFormat::RGBA};
        case F::uyyvyy: return {"uyyvyy_to_rgb", TextureFormat::Red, TextureFormat::RGB};
        default: dump_core_and_abort("Invalid video capture format");
    }
}

// Texels of the input texture: the packed bytes as the format's texture reads them.
Vec2i input_size(F format, int32_t w, int32_t h) {
    // The texels must add up to transfer_byte_size. For 1920 x 1080, nv12 gives 1920 x 1620
    // one-byte texels, which is 3110400 bytes, and yuyv gives 960 x 1080 four-byte texels, which
    // is 4147200. Planar yuv does not come through here, because createTextures makes its texture
    // another way.
    switch (format) {
        case F::nv12: return {w, h * 3 / 2};
        case F::yuyv:
        case F::uyvy: return {w / 2, h};
        case F::raw10: return {5 * w / 4, h};
        case F::v210: return {v210_row_bytes(w) / 4, h};
        case F::uyyvyy: return {3 * w / 2, h};
        default: return {w, h};
    }
}

bool is_bayer(F format) { return format == F::raw || format == F::raw16; }

// Whether frame_to_rgba converts the format with these settings by libyuv's vector kernels
// (the others run per pixel in float and stay on the conversion pass).
bool cpu_kernel(F format, const ImageTransferSettings& s) {
    // The answer follows the current settings, so a uyvy stream moves to the shader pass while
    // deinterlacing is on, and mono8 does so for a colour mode other than gray.
    switch (format) {
        case F::rgb:
        case F::bgr:
        case F::rgba:
        case F::bgra:
        case F::argb:
        case F::yuyv:
        case F::nv12:
        case F::yuv: return true;
        case F::uyvy: return !s.deinterlace;
        case F::mono8: return s.mono8_color_mode == Mono8ColorMode::gray;
        default: return false;
    }
}

// Whether two RGBA pictures differ in the red, green or blue byte of any pixel (alpha is left out,
// as the comparison pass on the GPU leaves it out). Stops in the first block that differs, so a
// live picture costs a few cache lines; only a frozen one is read whole.
bool rgb_differs(const uint8_t* a, const uint8_t* b, size_t pixels) {
    constexpr size_t kBlock = 64;
    // The mask drops the alpha byte, which is the top byte of the word on a little-endian machine
    // and the bottom one on a big-endian machine. Two pixels that differ in alpha alone give
    // 0xFF000000 on little-endian, which masks to zero and counts as equal.
    const uint32_t rgb = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
    for (size_t start = 0; start < pixels; start += kBlock) {
        const size_t end = std::min(pixels, start + kBlock);
        uint32_t any = 0;
        for (size_t i = start; i < end; ++i) {
            uint32_t x, y;
            // Copying through memcpy keeps the four-byte reads valid for unaligned byte pointers.
            std::memcpy(&x, a + 4 * i, 4);
            std::memcpy(&y, b + 4 * i, 4);
            // Differences are gathered without a branch per pixel and tested once per block of 64.
            any |= x ^ y;
        }
        if ((any & rgb) != 0) return true;
    }
    return false;
}

bool resolve_cpu(ConversionPlace place) {
    // Automatic means the CPU exactly when GL itself is rendered in software, where a shader pass
    // would run on the CPU as well.
    if (place == ConversionPlace::automatic) return gl_renderer_is_software();
    return place == ConversionPlace::cpu;
}

uint64_t stored_size(F format, uint64_t packedSize) {
    // v210 keeps its width rounded up to the 48-pixel groups of its rows.
    if (format != F::v210) return packedSize;
    // A 1280-pixel-wide v210 frame is stored as 1296, the next multiple of 48; 1920 is a multiple
    // already and stays. The height is kept.
    return pack_frame_size(v210_aligned_width(packed_width(packedSize)), packed_height(packedSize));
}

}  // namespace

int64_t transfer_byte_size(VideoCaptureFormat format, int32_t width, int32_t height) {
    if (!video_capture_format_valid(format) || width <= 0 || height <= 0) return 0;
    // Widened before multiplying, so that large dimensions do not overflow 32 bits.
    const int64_t wh = int64_t{width} * height;
    switch (format) {
        case F::yuv:
        case F::nv12:
        case F::uyyvyy: return wh * 3 / 2;
        // Four samples take five bytes, so 1920 x 1080 needs 2592000 bytes. The multiplication
        // comes first, so the division truncates once, on the whole frame.
        case F::raw10: return wh * 5 / 4;
        case F::v210: return int64_t{height} * v210_row_bytes(width);
        default: return frame_byte_size(format, width, height);
    }
}

FrameConversion frame_conversion_of(const ImageTransferSettings& s) {
    FrameConversion k;
    // The enumerations travel as their integer values, so renumbering one changes what
    // frame_to_rgba is asked for. The shaders get the same integers from setUniforms and the
    // define lines.
    k.colorFormat = static_cast<int32_t>(s.color_format);
    k.deinterlace = s.deinterlace;
    k.gamma = s.gamma;
    k.bayerPattern = static_cast<int32_t>(s.bayer_pattern);
    k.hqDebayering = s.high_quality_debayering;
    k.lowCut = s.low_cut;
    k.highCut = s.high_cut;
    k.mono8ColorMode = static_cast<int32_t>(s.mono8_color_mode);
    k.scale = s.scale;
    k.raw10ToneMode = static_cast<int32_t>(s.raw10_color_mode);
    k.raw10MaxWhiteLuminance = s.raw10_einhart_max_l;
    k.raw10Range = s.raw10_range_repeat;
    return k;
}

// The base class is given the stored size, not the requested one, so the current width is already
// rounded for v210 when the textures are made. Taking the height from the unrounded size is
// equivalent, because rounding touches the width alone.
ImageTransferFormatMember::ImageTransferFormatMember(const TransferServices& services, VideoCaptureFormat format,
                                                     uint64_t packedSize, TextureFilter textureFilter,
                                                     bool withDetectorAndFilter)
    : ImageTransfer(services, stored_size(format, packedSize),
                    transfer_byte_size(format, packed_width(stored_size(format, packedSize)), packed_height(packedSize)),
                    format, textureFilter, withDetectorAndFilter),
      onCpu_(resolve_cpu(services.conversionPlace)) {
    if (format == F::v210) MIRN_ASSERT(currentWidth() % 48 == 0);
    // This needs onCpu_, which picks the output format, so it runs in the body after the
    // initialisers. A virtual call from the base constructor would not reach this class's version.
    createTextures();
    quad_ = services.meshes->instanceVertTex("full_render_quad");
    buildShader(builtPattern_, builtHq_);
}

ImageTransferFormatMember::~ImageTransferFormatMember() = default;

ShaderFactory& ImageTransferFormatMember::shaders() const { return *services().shaders; }

void ImageTransferFormatMember::buildShader(BayerPattern pattern, bool hq) {
    const Member member = member_of(format());
    // Formats without a shader have nothing to build, and raw10 is left to its subclass, whose
    // defines depend on more state than pattern and quality.
    if (member.shader == nullptr || format() == F::raw10) return;
    ShaderFactory::Defines defines;
    if (is_bayer(format())) {
        // The pattern and the quality are compiled into the shader, so changing either takes a new
        // build; the two values stored below let convert notice that.
        defines.push_back("#define BAYER_PATTERN_TYPE " + std::to_string(static_cast<int32_t>(pattern)));
        if (hq) defines.push_back("#define HQ_DEBAYERING");
    }
    shader_ = shaders().createVertFrag("copy", member.shader, {}, defines);
    builtPattern_ = pattern;
    builtHq_ = hq;
    countShaderBuild();
}

void ImageTransferFormatMember::requestFrameSize(uint64_t packedSize) {
    const uint64_t stored = stored_size(format(), packedSize);
    // Both arguments come from the rounded size, so the byte count and the dimensions agree for
    // v210 too.
    requestSize(transfer_byte_size(format(), packed_width(stored), packed_height(stored)), stored);
}

void ImageTransferFormatMember::createTextures() {
    const Member member = member_of(format());
    const int32_t w = currentWidth();
    const int32_t h = currentHeight();
    // On the CPU every picture becomes RGBA; the conversion passes of the other formats write
    // that as well.
    const TextureFormat output = onCpu_ ? TextureFormat::RGBA : member.output;
    if (member.shader == nullptr) {
        input_ = Texture::create({w, h}, TextureType::Tex2d, member.input, textureFilter(), TextureWrap::ClampToEdge);
        // When the formats match, input and output are the same texture and the upload is the
        // whole conversion. For rgb on the CPU they differ, RGB against RGBA, so the output is a
        // texture of its own; convert tells the two cases apart by comparing ids.
        output_ = member.input == output ? input_
                                         : Texture::create({w, h}, TextureType::Tex2d, output, textureFilter(),
                                                           TextureWrap::ClampToEdge);
        return;
    }
    if (format() == F::yuv) {
        input_ = Texture::createPlanarYuv({w, h});
    } else {
        // Nearest filtering is required because neighbouring texels can hold different components
        // or colour sites, and blending them would mix unrelated values.
        input_ = Texture::create(input_size(format(), w, h), TextureType::Tex2d, member.input, TextureFilter::Nearest,
                                 TextureWrap::ClampToEdge);
    }
    output_ = Texture::create({w, h}, TextureType::Tex2d, output, textureFilter(), TextureWrap::ClampToEdge);
}

void ImageTransferFormatMember::planeLayout(BufferDescriptor& d) const {
    const int32_t w = d.frame.width;
    const int32_t h = d.frame.height;
    const int64_t bytes = transfer_byte_size(format(), w, h);
    // Negative sizes become zero: with a height of 0 and a width of 1920, the V size below would
    // otherwise come out as -960.
    const auto clip = [](int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v); };
    d.frame.planes[0] = d.data;
    if (format() == F::nv12) {
        d.frame.strides[0] = d.frame.strides[1] = w;
        d.frame.planeSizes[0] = clip(int64_t{w} * h);
        // The interleaved chroma follows the luma directly: at 1920 x 1080 it starts at byte
        // 2073600 and has 1036800 bytes left.
        d.frame.planes[1] = d.data + int64_t{w} * h;
        d.frame.planeSizes[1] = clip(bytes - int64_t{w} * h);
        return;
    }
    if (format() == F::yuv) {
        // U and V rows lie side by side in the h/2 rows below Y, as the planar texture reads
        // them: both planes step a whole Y row. Their sizes are the bytes left to the buffer's
        // end, which their last rows reach exactly.
        d.frame.strides[0] = d.frame.strides[1] = d.frame.strides[2] = w;
        d.frame.planeSizes[0] = clip(int64_t{w} * h);
        d.frame.planes[1] = d.data + int64_t{w} * h;
        d.frame.planes[2] = d.data + int64_t{w} * h + w / 2;
        d.frame.planeSizes[1] = clip(bytes - int64_t{w} * h);
        // At 1920 x 1080 this is 1036800 - 960 = 1035840. The last of the 540 V rows starts 539 x
        // 1920 = 1034880 bytes into the plane and its 960 bytes end exactly there.
        d.frame.planeSizes[2] = clip(bytes - int64_t{w} * h - w / 2);
        return;
    }
    const int32_t stride = frame_plane_layout(format(), w, h).rowBytes[0];
    d.frame.strides[0] = stride;
    d.frame.planeSizes[0] = clip(int64_t{stride} * h);
}

void ImageTransferFormatMember::setUniforms(const ImageTransferSettings& s) {
    shader_.setTexture("tex", input_);
    switch (format()) {
        case F::yuv:
        case F::nv12:
            // This is the picture size, which differs from the input texture's for nv12, where the
            // texture is half as tall again.
            shader_.setVec2i("frame_size", {currentWidth(), currentHeight()});
            shader_.setInt("color_format", static_cast<int32_t>(s.color_format));
            break;
        case F::yuyv:
        case F::uyyvyy:
        case F::v210: shader_.setInt("color_format", static_cast<int32_t>(s.color_format)); break;
        case F::uyvy:
            shader_.setInt("color_format", static_cast<int32_t>(s.color_format));
            shader_.setInt("do_deinterlacing", s.deinterlace ? 1 : 0);
            break;
        case F::mono8: shader_.setInt("color_mode", static_cast<int32_t>(s.mono8_color_mode)); break;
        case F::mono16:
            shader_.setFloat("low_cut", s.low_cut);
            shader_.setFloat("high_cut", s.high_cut);
            break;
        case F::raw:
        case F::raw16:
            shader_.setFloat("camera_gamma", s.gamma);
            // The shader is shared by both Bayer depths, so 8-bit raw passes a neutral 1 and
            // ignores the scale setting.
            shader_.setFloat("scale", format() == F::raw16 ? s.scale : 1.0f);
            break;
        default: break;
    }
}

void ImageTransferFormatMember::drawIntoOutput(Shader& shader) {
    // The caller's viewport is saved here and put back at the end, because the pass sets one that
    // covers the output texture.
    const ViewportRect viewport = get_viewport();
    // Attached on each draw, since createTextures can have put a new texture into output_.
    fbo_.attachTexture(TargetAttachment::Color, output_, CubeFace::None, 0);
    fbo_.clear(Vec4{});
    set_viewport_size(output_.size());
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    fbo_.bind(true);
    quad_.draw(shader);
    fbo_.unbind();
    set_viewport_rect(viewport);
}

bool ImageTransferFormatMember::convertsMapped(const ImageTransferSettings& settings) const {
    return onCpu_ && cpu_kernel(format(), settings);
}

void ImageTransferFormatMember::convertMapped(const Frame& picture, const ImageTransferSettings& settings) {
    const int32_t w = output_.width(), h = output_.height();
    if (picture.width != w || picture.height != h) return;  // a size the textures do not have yet
    const size_t bytes = size_t{4} * static_cast<size_t>(w) * static_cast<size_t>(h);
    if (rgba_.size() != bytes) rgba_.assign(bytes, 0);
    // A failed conversion returns before the swap and the upload, so the output texture and the
    // comparison picture keep the last good frame.
    if (!frame_to_rgba(picture, frame_conversion_of(settings), rgba_.data(), 4 * w)) return;
    // The frozen-picture check compares with the picture before, which stays in the other buffer.
    if (previous_.size() != bytes) {
        // A different size means there is no earlier picture to compare with, either at the start
        // or after a resize.
        reportComparedChange(GpuDropDetector::Change::first);
    } else {
        const bool differs = rgb_differs(rgba_.data(), previous_.data(), bytes / 4);
        reportComparedChange(differs ? GpuDropDetector::Change::differs : GpuDropDetector::Change::same);
    }
    // Swapping exchanges the buffers without copying pixels: the new picture becomes the one to
    // compare with next time, and the older buffer is overwritten by the next conversion. From
    // here on the new picture must be read through previous_.
    std::swap(rgba_, previous_);
    const std::vector<uint8_t>& converted = previous_;
    if (textureFilter() == TextureFilter::Mipmap) {
        make_rgba_levels(converted.data(), 4 * w, w, h, levelBytes_, levels_);
        for (size_t n = 0; n < levels_.size(); ++n) {
            const RgbaLevel& level = levels_[n];
            // The levels are computed in memory and uploaded one by one, so this path does not
            // call generateMipmaps.
            output_.uploadLevel(MIRN_CAST(int32_t, n),
                                {level.pixels, MIRN_CAST(int32_t, int64_t{4} * level.width * level.height)});
        }
    } else {
        output_.upload({converted.data(), MIRN_CAST(int32_t, bytes)});
    }
    applyFilter(settings, output_);
}

void ImageTransferFormatMember::convert(const Pbo& pbo, const ImageTransferSettings& settings) {
    if (member_of(format()).shader == nullptr) {
        // On the CPU the RGB picture has no pass into its RGBA output: only a buffer that could
        // not be mapped comes here, and it holds no picture.
        if (input_.id() != output_.id()) return;
        output_.uploadFromPbo(pbo);
    } else {
        if (is_bayer(format()) &&
            (settings.high_quality_debayering != builtHq_ || settings.bayer_pattern != builtPattern_)) {
            // The rebuild has to come before setUniforms, because uniform values belong to the
            // shader program and a new one starts without them.
            buildShader(settings.bayer_pattern, settings.high_quality_debayering);
        }
        if (format() == F::yuv) {
            input_.uploadPlanarYuvFromPbo(pbo);
        } else {
            input_.uploadFromPbo(pbo);
        }
        setUniforms(settings);
        drawIntoOutput(shader_);
    }
    // The pass draws into level 0, so the smaller levels have to be regenerated from it before the
    // filter uses the texture.
    if (textureFilter() == TextureFilter::Mipmap) output_.generateMipmaps();
    applyFilter(settings, output_);
}

}  // namespace Mirn
