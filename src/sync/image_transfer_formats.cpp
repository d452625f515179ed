#include "sync/image_transfer_formats.h"

#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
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

uint64_t stored_size(F format, uint64_t packedSize) {
    // v210 keeps its width rounded up to the 48-pixel groups of its rows.
    if (format != F::v210) return packedSize;
    return pack_frame_size(v210_aligned_width(packed_width(packedSize)), packed_height(packedSize));
}

}  // namespace

int64_t transfer_byte_size(VideoCaptureFormat format, int32_t width, int32_t height) {
    if (!video_capture_format_valid(format) || width <= 0 || height <= 0) return 0;
    const int64_t wh = int64_t{width} * height;
    switch (format) {
        case F::yuv:
        case F::nv12:
        case F::uyyvyy: return wh * 3 / 2;
        case F::raw10: return wh * 5 / 4;
        case F::v210: return int64_t{height} * v210_row_bytes(width);
        default: return frame_byte_size(format, width, height);
    }
}

ImageTransferFormatMember::ImageTransferFormatMember(const TransferServices& services, VideoCaptureFormat format,
                                                     uint64_t packedSize, TextureFilter textureFilter,
                                                     bool withDetectorAndFilter)
    : ImageTransfer(services, stored_size(format, packedSize),
                    transfer_byte_size(format, packed_width(stored_size(format, packedSize)), packed_height(packedSize)),
                    format, textureFilter, withDetectorAndFilter) {
    if (format == F::v210) MIRN_ASSERT(currentWidth() % 48 == 0);
    createTextures();
    quad_ = services.meshes->instanceVertTex("full_render_quad");
    buildShader(builtPattern_, builtHq_);
}

ImageTransferFormatMember::~ImageTransferFormatMember() = default;

ShaderFactory& ImageTransferFormatMember::shaders() const { return *services().shaders; }

void ImageTransferFormatMember::buildShader(BayerPattern pattern, bool hq) {
    const Member member = member_of(format());
    if (member.shader == nullptr || format() == F::raw10) return;
    ShaderFactory::Defines defines;
    if (is_bayer(format())) {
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
    requestSize(transfer_byte_size(format(), packed_width(stored), packed_height(stored)), stored);
}

void ImageTransferFormatMember::createTextures() {
    const Member member = member_of(format());
    const int32_t w = currentWidth();
    const int32_t h = currentHeight();
    if (member.shader == nullptr) {
        input_ = Texture::create({w, h}, TextureType::Tex2d, member.input, textureFilter(), TextureWrap::ClampToEdge);
        output_ = input_;
        return;
    }
    if (format() == F::yuv) {
        input_ = Texture::createPlanarYuv({w, h});
    } else {
        input_ = Texture::create(input_size(format(), w, h), TextureType::Tex2d, member.input, TextureFilter::Nearest,
                                 TextureWrap::ClampToEdge);
    }
    output_ = Texture::create({w, h}, TextureType::Tex2d, member.output, textureFilter(), TextureWrap::ClampToEdge);
}

void ImageTransferFormatMember::planeLayout(BufferDescriptor& d) const {
    const int32_t w = d.frame.width;
    const int32_t h = d.frame.height;
    const int64_t bytes = transfer_byte_size(format(), w, h);
    const auto clip = [](int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v); };
    d.frame.planes[0] = d.data;
    if (format() == F::nv12) {
        d.frame.strides[0] = d.frame.strides[1] = w;
        d.frame.planeSizes[0] = clip(int64_t{w} * h);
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
            shader_.setFloat("scale", format() == F::raw16 ? s.scale : 1.0f);
            break;
        default: break;
    }
}

void ImageTransferFormatMember::drawIntoOutput(Shader& shader) {
    const ViewportRect viewport = get_viewport();
    fbo_.attachTexture(TargetAttachment::Color, output_, CubeFace::None, 0);
    fbo_.clear(Vec4{});
    set_viewport_size(output_.size());
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    fbo_.bind(true);
    quad_.draw(shader);
    fbo_.unbind();
    set_viewport_rect(viewport);
}

void ImageTransferFormatMember::convert(const Pbo& pbo, const ImageTransferSettings& settings) {
    if (member_of(format()).shader == nullptr) {
        output_.uploadFromPbo(pbo);
    } else {
        if (is_bayer(format()) &&
            (settings.high_quality_debayering != builtHq_ || settings.bayer_pattern != builtPattern_)) {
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
    if (textureFilter() == TextureFilter::Mipmap) output_.generateMipmaps();
    applyFilter(settings, output_);
}

}  // namespace Mirn
