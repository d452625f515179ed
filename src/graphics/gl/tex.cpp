/*
 * Translates the texture enums into GL ones through one table and a few switches, and builds a
 * texture owner on them. Each create function starts with begin(), which records type, format and
 * filter and makes the name; later uploads, copies and image binds derive their GL enums from
 * those fields. Pixel-store state is changed for a single transfer and then put back to GL's
 * defaults. Owned names end in release_gl_texture(), wrapped ones are merely forgotten. Texture
 * and image units come from per-thread counters that work like stacks.
 */
#include "graphics/gl/tex.h"

#include <glad/gl.h>

#include <bit>

#include "graphics/gl/gl_release_queue.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {
namespace {

// Not in the core profile headers: the external-image target of OES_EGL_image_external.
constexpr GLenum kTextureExternalOes = 0x8D65;

// bytesPerPixel is the size of a pixel in client memory as pixelFormat and pixelType lay it out:
// RGB32 is three floats, 12 bytes, and DepthStencil32F8 a float plus a 32-bit word with the
// stencil, 8 bytes. RGBA and BGRA share an internal format and differ only in the client's channel
// order.
struct FormatInfo {
    const char* name;
    int32_t bytesPerPixel;
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum pixelType;
    int32_t channels;
};

// One row per TextureFormat value, in value order.
constexpr FormatInfo kFormats[kTextureFormatCount] = {
    {"Invalid", 0, 0, 0, 0, 0},
    {"RGBA", 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"BGRA", 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4},
    {"RGB", 3, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {"Red", 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
    {"Red16", 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1},
    {"Depth", 4, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 1},
    {"DepthStencil", 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 2},
    {"DepthStencil32F8", 8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 2},
    {"SRGBA", 4, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"R32", 4, GL_R32F, GL_RED, GL_FLOAT, 1},
    {"RGB32", 12, GL_RGB32F, GL_RGB, GL_FLOAT, 3},
    {"RGBA16", 8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4},
    {"RGBA32", 16, GL_RGBA32F, GL_RGBA, GL_FLOAT, 4},
    {"I32", 4, GL_R32I, GL_RED_INTEGER, GL_INT, 1},
    {"RGBA8UI", 4, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4},
    {"RGBA16UI", 8, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 4},
};

// Null for a value outside the table. Invalid has a row of its own, so it passes this check and
// yields zeros.
const FormatInfo* format_info(TextureFormat format) {
    const auto index = static_cast<int32_t>(format);
    if (index < 0 || index >= kTextureFormatCount) return nullptr;
    return &kFormats[index];
}

// For lookups whose result the CPU computes with or prints: an illegal value ends the program. The
// GL enum lookups return 0 instead and leave the rejection to GL.
const FormatInfo& checked_format_info(TextureFormat format) {
    const FormatInfo* info = format_info(format);
    if (!info) dump_core_and_abort("Illegal enum value");
    return *info;
}

struct FilterEnums {
    GLint mag;
    GLint min;
};

FilterEnums filter_enums(TextureFilter filter) {
    switch (filter) {
        case TextureFilter::Nearest: return {GL_NEAREST, GL_NEAREST};
        case TextureFilter::Linear: return {GL_LINEAR, GL_LINEAR};
        // Magnification never reads smaller levels, so GL has no mipmap filter for it.
        case TextureFilter::Mipmap: return {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
        default: return {0, 0};  // GL rejects it and keeps its default filters
    }
}

// Rows whose byte count is not a multiple of 4 need byte alignment for the one call.
class AlignmentScope {
public:
    // GL rounds the start of each row up to the alignment, 4 by default, while the data here is
    // tightly packed. An RGB row of 5 pixels has 15 bytes, but GL would step 16 and skew the
    // image; alignment 1 makes it step 15. A row of 4 pixels has 12 bytes, needs no padding and
    // leaves the state alone. A non-zero rowLength replaces width, since it then sets the distance
    // between rows.
    AlignmentScope(GLenum parameter, TextureFormat format, int32_t width, int32_t rowLength)
        : parameter_(parameter) {
        const int64_t rowWidth = rowLength != 0 ? rowLength : width;
        const int64_t rowBytes = int64_t{bytes_per_pixel(format)} * rowWidth;
        changed_ = rowBytes % 4 != 0;
        if (changed_) glPixelStorei(parameter_, 1);
    }
    ~AlignmentScope() {
        // Restores GL's default and not a saved value, so surrounding code must not rely on
        // another alignment.
        if (changed_) glPixelStorei(parameter_, 4);
    }
    AlignmentScope(const AlignmentScope&) = delete;
    AlignmentScope& operator=(const AlignmentScope&) = delete;

private:
    GLenum parameter_;
    bool changed_ = false;
};

// Units handed out on this thread so far, which is also the next free index.
thread_local int32_t t_textureUnits = 0;
thread_local int32_t t_imageUnits = 0;
constexpr int32_t kMaxTextureUnits = 32;
constexpr int32_t kMaxImageUnits = 8;

}  // namespace

const char* texture_format_name(TextureFormat format) { return checked_format_info(format).name; }

int32_t bytes_per_pixel(TextureFormat format) { return checked_format_info(format).bytesPerPixel; }

int32_t texture_format_channels(TextureFormat format) { return checked_format_info(format).channels; }

int32_t get_texture_internal_format_enum(TextureFormat format) {
    const FormatInfo* info = format_info(format);
    return info ? static_cast<int32_t>(info->internalFormat) : 0;
}

uint32_t get_texture_pixel_format_enum(TextureFormat format) {
    const FormatInfo* info = format_info(format);
    return info ? info->pixelFormat : 0;
}

uint32_t get_texture_pixel_type_enum(TextureFormat format) {
    const FormatInfo* info = format_info(format);
    return info ? info->pixelType : 0;
}

uint32_t get_texture_target_enum(TextureType type) {
    switch (type) {
        case TextureType::Tex2d: return GL_TEXTURE_2D;
        case TextureType::Tex3d: return GL_TEXTURE_3D;
        case TextureType::CubeMap: return GL_TEXTURE_CUBE_MAP;
        case TextureType::External: return kTextureExternalOes;
        case TextureType::Tex2dMultisample: return GL_TEXTURE_2D_MULTISAMPLE;
        case TextureType::Buffer: return GL_TEXTURE_BUFFER;
        default: return 0;
    }
}

uint32_t get_wrap_enum(TextureWrap wrap) {
    switch (wrap) {
        case TextureWrap::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case TextureWrap::Repeat: return GL_REPEAT;
        case TextureWrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
        default: return 0;
    }
}

uint32_t get_swizzle_enum(Swizzle swizzle) {
    switch (swizzle) {
        case Swizzle::Red: return GL_RED;
        case Swizzle::Green: return GL_GREEN;
        case Swizzle::Blue: return GL_BLUE;
        case Swizzle::Alpha: return GL_ALPHA;
        case Swizzle::Zero: return GL_ZERO;
        case Swizzle::One: return GL_ONE;
        default: return 0;
    }
}

uint32_t get_cube_face_target_enum(CubeFace face) {
    switch (face) {
        case CubeFace::NegativeY: return GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
        case CubeFace::PositiveY: return GL_TEXTURE_CUBE_MAP_POSITIVE_Y;
        case CubeFace::NegativeX: return GL_TEXTURE_CUBE_MAP_NEGATIVE_X;
        case CubeFace::PositiveX: return GL_TEXTURE_CUBE_MAP_POSITIVE_X;
        case CubeFace::PositiveZ: return GL_TEXTURE_CUBE_MAP_POSITIVE_Z;
        case CubeFace::NegativeZ: return GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
        default: return 0;
    }
}

// GL numbers the six faces consecutively as +X, -X, +Y, -Y, +Z, -Z, so the offset from +X is the
// layer: +Y gives 2. A target outside that range gives 0, the same as +X.
int32_t get_cube_face_layer(uint32_t faceTarget) {
    if (faceTarget < GL_TEXTURE_CUBE_MAP_POSITIVE_X || faceTarget > GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) return 0;
    return static_cast<int32_t>(faceTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
}

int32_t mip_level_count(int32_t width, int32_t height, int32_t depth) {
    // The OR has the same highest bit as the largest size, which is all the level count depends
    // on. 640 | 480 is 992, 10 bits wide, and 640 halves down to 1 in 10 levels. A dimension that
    // does not apply is passed as 0 and changes nothing.
    const auto bits = static_cast<uint32_t>(width | height | depth);
    return bits == 0 ? 1 : static_cast<int32_t>(std::bit_width(bits));
}

Tex::~Tex() { release(); }

Tex::Tex(Tex&& other) noexcept
    : id_(other.id_), type_(other.type_), format_(other.format_), filter_(other.filter_), owned_(other.owned_) {
    other.id_ = 0;
    other.type_ = TextureType::Invalid;
    other.format_ = TextureFormat::Invalid;
    other.filter_ = TextureFilter::Invalid;
    other.owned_ = true;
}

Tex& Tex::operator=(Tex&& other) noexcept {
    if (this != &other) {
        // Gives up the texture held so far; the self-check above keeps an object from releasing
        // the very name it is about to take.
        release();
        id_ = other.id_;
        type_ = other.type_;
        format_ = other.format_;
        filter_ = other.filter_;
        owned_ = other.owned_;
        other.id_ = 0;
        other.type_ = TextureType::Invalid;
        other.format_ = TextureFormat::Invalid;
        other.filter_ = TextureFilter::Invalid;
        other.owned_ = true;
    }
    return *this;
}

// Clears only the name; type, format and filter keep their last values.
void Tex::release() {
    if (owned_ && id_ != 0) release_gl_texture(id_);
    id_ = 0;
}

// Expects an object that holds no texture, because the new name overwrites id_ without a release.
// The name gets its target here, so later calls can address it without binding it.
void Tex::begin(TextureType type, TextureFormat format, TextureFilter filter) {
    type_ = type;
    format_ = format;
    filter_ = filter;
    owned_ = true;
    glCreateTextures(get_texture_target_enum(type), 1, &id_);
}

void Tex::applyFilter(TextureFilter filter) {
    const FilterEnums f = filter_enums(filter);
    glTextureParameteri(id_, GL_TEXTURE_MAG_FILTER, f.mag);
    glTextureParameteri(id_, GL_TEXTURE_MIN_FILTER, f.min);
}

void Tex::create2d(int32_t width, int32_t height, TextureFormat format, TextureFilter filter, TextureWrap wrapS,
                   TextureWrap wrapT) {
    begin(TextureType::Tex2d, format, filter);
    // GL rejects storage of size zero. The name and the recorded fields exist even so, but the
    // texture has no storage and keeps GL's default parameters.
    if (width == 0 || height == 0) return;
    applyFilter(filter);
    glTextureParameteri(id_, GL_TEXTURE_WRAP_S, static_cast<GLint>(get_wrap_enum(wrapS)));
    glTextureParameteri(id_, GL_TEXTURE_WRAP_T, static_cast<GLint>(get_wrap_enum(wrapT)));
    // Immutable storage fixes the number of levels, so the whole chain is reserved now for
    // generateMipmaps() to fill. 256 x 64 gives 9 levels; choosing the mipmap filter later adds
    // none.
    const int32_t levels = filter == TextureFilter::Mipmap ? mip_level_count(width, height, 0) : 1;
    glTextureStorage2D(id_, levels, static_cast<GLenum>(get_texture_internal_format_enum(format)), width, height);
}

void Tex::create2dMultisample(int32_t width, int32_t height, TextureFormat format) {
    // Multisample textures have no filter or wrap state, and GL rejects attempts to set it.
    begin(TextureType::Tex2dMultisample, format, TextureFilter::Invalid);
    if (width == 0 || height == 0) return;
    // Four samples at fixed locations; GL requires fixed locations when a framebuffer mixes such
    // textures with renderbuffers.
    glTextureStorage2DMultisample(id_, 4, static_cast<GLenum>(get_texture_internal_format_enum(format)), width,
                                  height, GL_TRUE);
}

void Tex::create3d(int32_t width, int32_t height, int32_t depth, TextureFormat format, TextureFilter filter,
                   TextureWrap wrapS, TextureWrap wrapT) {
    begin(TextureType::Tex3d, format, filter);
    if (width == 0 || height == 0) return;
    applyFilter(filter);
    glTextureParameteri(id_, GL_TEXTURE_WRAP_S, static_cast<GLint>(get_wrap_enum(wrapS)));
    glTextureParameteri(id_, GL_TEXTURE_WRAP_T, static_cast<GLint>(get_wrap_enum(wrapT)));
    // Depth halves from level to level too, so it counts: 16 x 16 x 64 needs 7 levels.
    const int32_t levels = filter == TextureFilter::Mipmap ? mip_level_count(width, height, depth) : 1;
    glTextureStorage3D(id_, levels, static_cast<GLenum>(get_texture_internal_format_enum(format)), width, height,
                       depth);
}

void Tex::createCubeMap(int32_t width, int32_t height, TextureFormat format, TextureFilter filter, TextureWrap wrap) {
    begin(TextureType::CubeMap, format, filter);
    if (width == 0 || height == 0) return;
    applyFilter(filter);
    glTextureParameteri(id_, GL_TEXTURE_WRAP_S, static_cast<GLint>(get_wrap_enum(wrap)));
    glTextureParameteri(id_, GL_TEXTURE_WRAP_T, static_cast<GLint>(get_wrap_enum(wrap)));
    const int32_t levels = filter == TextureFilter::Mipmap ? mip_level_count(width, height, 0) : 1;
    // For a cube map this one call reserves all six faces of each level; GL demands square faces.
    glTextureStorage2D(id_, levels, static_cast<GLenum>(get_texture_internal_format_enum(format)), width, height);
}

// Reserves no storage, since an external texture takes its image from an EGL image attached to it.
void Tex::createExternal(TextureFormat format, TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT) {
    begin(TextureType::External, format, filter);
    applyFilter(filter);
    glTextureParameteri(id_, GL_TEXTURE_WRAP_S, static_cast<GLint>(get_wrap_enum(wrapS)));
    glTextureParameteri(id_, GL_TEXTURE_WRAP_T, static_cast<GLint>(get_wrap_enum(wrapT)));
}

// The texture reads the buffer's own data store without a copy, so the buffer has to live as long
// as the view is used. Nearest is only recorded, as buffer textures have no filter state.
void Tex::createBufferView(uint32_t bufferId, TextureFormat format) {
    begin(TextureType::Buffer, format, TextureFilter::Nearest);
    glTextureBuffer(id_, MIRN_CAST(uint32_t, get_texture_internal_format_enum(format)), bufferId);
}

// The caller stays the owner of the name. The flag travels with moves, so no later holder releases
// it either.
Tex Tex::wrap(uint32_t id, TextureType type, TextureFormat format, TextureFilter filter) {
    Tex tex;
    tex.id_ = id;
    tex.type_ = type;
    tex.format_ = format;
    tex.filter_ = filter;
    tex.owned_ = false;
    return tex;
}

// rowLength is the source's row width in pixels, 0 meaning equal to width. It allows a part of a
// wider image to be uploaded: with 20 of 100 RGB pixels per row, GL steps 300 bytes.
void Tex::upload(const void* bytes, int32_t width, int32_t height, int32_t x, int32_t y, int32_t rowLength) {
    AlignmentScope alignment(GL_UNPACK_ALIGNMENT, format_, width, rowLength);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTextureSubImage2D(id_, 0, x, y, width, height, get_texture_pixel_format_enum(format_),
                        get_texture_pixel_type_enum(format_), bytes);
    // The row length is context state and would skew later uploads if it stayed set.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Width and height are those of the given level, not of the base image.
void Tex::uploadLevel(const void* bytes, int32_t level, int32_t width, int32_t height) {
    AlignmentScope alignment(GL_UNPACK_ALIGNMENT, format_, width, 0);
    glTextureSubImage2D(id_, level, 0, 0, width, height, get_texture_pixel_format_enum(format_),
                        get_texture_pixel_type_enum(format_), bytes);
}

void Tex::uploadFloat(const float* floats, int32_t width, int32_t height, int32_t x, int32_t y,
                      int32_t rowLength) {
    // Rows of floats are multiples of 4 bytes whatever the format, so either alignment the scope
    // picks reads them correctly.
    AlignmentScope alignment(GL_UNPACK_ALIGNMENT, format_, width, rowLength);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTextureSubImage2D(id_, 0, x, y, width, height, get_texture_pixel_format_enum(format_), GL_FLOAT, floats);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// With a buffer bound to GL_PIXEL_UNPACK_BUFFER, the null pointer means offset 0 in that buffer.
// The caller binds it beforehand and provides tightly packed rows.
void Tex::uploadFromBoundBuffer(int32_t width, int32_t height, int32_t x, int32_t y) {
    AlignmentScope alignment(GL_UNPACK_ALIGNMENT, format_, width, 0);
    glTextureSubImage2D(id_, 0, x, y, width, height, get_texture_pixel_format_enum(format_),
                        get_texture_pixel_type_enum(format_), nullptr);
}

void Tex::upload3d(const void* bytes, int64_t byteCount, int32_t width, int32_t height, int32_t depth) {
    // GL reads one unsigned byte per channel below, so this count agrees with it for formats of
    // 8-bit channels, such as RGBA at 4 bytes a pixel.
    MIRN_ASSERT(byteCount == int64_t{bytes_per_pixel(format_)} * width * height * depth);
    AlignmentScope alignment(GL_UNPACK_ALIGNMENT, format_, width, 0);
    glTextureSubImage3D(id_, 0, 0, 0, 0, width, height, depth, get_texture_pixel_format_enum(format_),
                        GL_UNSIGNED_BYTE, bytes);
}

void Tex::upload3dFloat(const float* floats, int64_t floatCount, int32_t width, int32_t height, int32_t depth) {
    // Fits formats with a 32-bit float per channel: a 2 x 2 x 2 RGBA32 volume takes 128 bytes, or
    // 32 floats.
    MIRN_ASSERT(4 * floatCount == int64_t{bytes_per_pixel(format_)} * width * height * depth);
    AlignmentScope alignment(GL_UNPACK_ALIGNMENT, format_, width, 0);
    glTextureSubImage3D(id_, 0, 0, 0, 0, width, height, depth, get_texture_pixel_format_enum(format_), GL_FLOAT,
                        floats);
}

// Reads the whole of level 0. Width serves only to choose the packing and must be that level's
// width; GL raises an error instead of writing more than byteSize bytes.
void Tex::download(void* destination, int32_t byteSize, int32_t width) {
    AlignmentScope alignment(GL_PACK_ALIGNMENT, format_, width, 0);
    glGetTextureImage(id_, 0, get_texture_pixel_format_enum(format_), get_texture_pixel_type_enum(format_),
                      byteSize, destination);
}

// Copies texels as raw bits on the GPU, without conversion or scaling, so both internal formats
// must be compatible. The same level is used on both sides, with sizes in that level's texels.
void Tex::copyFrom(const Tex& source, int32_t width, int32_t height, int32_t level) {
    glCopyImageSubData(source.id_, get_texture_target_enum(source.type_), level, 0, 0, 0, id_,
                       get_texture_target_enum(type_), level, 0, 0, 0, width, height, 1);
}

void Tex::copyFrom3d(const Tex& source, int32_t width, int32_t height, int32_t depth, int32_t level) {
    glCopyImageSubData(source.id_, get_texture_target_enum(source.type_), level, 0, 0, 0, id_,
                       get_texture_target_enum(type_), level, 0, 0, 0, width, height, depth);
}

void Tex::setFilterNearest() {
    applyFilter(TextureFilter::Nearest);
    filter_ = TextureFilter::Nearest;
}

void Tex::setFilterLinear() {
    applyFilter(TextureFilter::Linear);
    filter_ = TextureFilter::Linear;
}

void Tex::setFilterMipmap() {
    applyFilter(TextureFilter::Mipmap);
    filter_ = TextureFilter::Mipmap;
}

void Tex::generateMipmaps() { glGenerateTextureMipmap(id_); }

void Tex::clearToZero() {
    // Needs the row itself and not just its enums; only level 0 is cleared.
    const FormatInfo& info = checked_format_info(format_);
    glClearTexImage(id_, 0, info.pixelFormat, info.pixelType, nullptr);  // no data: zeros
}

void Tex::setSwizzle(Swizzle r, Swizzle g, Swizzle b, Swizzle a) {
    setSwizzleRaw(get_swizzle_enum(r), get_swizzle_enum(g), get_swizzle_enum(b), get_swizzle_enum(a));
}

void Tex::setSwizzleRaw(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const GLint swizzle[4] = {static_cast<GLint>(r), static_cast<GLint>(g), static_cast<GLint>(b),
                              static_cast<GLint>(a)};
    glTextureParameteriv(id_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// Asks GL because no field records the swizzle, so the answer also holds for a wrapped texture
// that was changed elsewhere.
bool Tex::hasIdentitySwizzle() const {
    GLint swizzle[4] = {0, 0, 0, 0};
    glGetTextureParameteriv(id_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    return swizzle[0] == GL_RED && swizzle[1] == GL_GREEN && swizzle[2] == GL_BLUE && swizzle[3] == GL_ALPHA;
}

void Tex::bind(int32_t unit) const { glBindTextureUnit(MIRN_CAST(uint32_t, unit), id_); }

void Tex::bindImage(int32_t unit, int32_t level) const {
    // Not layered, so a shader sees a single 2D image, for a 3D texture its slice 0. GL has no
    // image format for plain RGB, which rules out RGB and RGB32 textures.
    glBindImageTexture(MIRN_CAST(uint32_t, unit), id_, level, GL_FALSE, 0, GL_READ_WRITE,
                       MIRN_CAST(uint32_t, get_texture_internal_format_enum(format_)));
}

void Tex::unbindImage(int32_t unit, int32_t level) const {
    glBindImageTexture(MIRN_CAST(uint32_t, unit), 0, level, GL_FALSE, 0, GL_READ_WRITE,
                       MIRN_CAST(uint32_t, get_texture_internal_format_enum(format_)));
}

// Hands out indices from 0 upwards; each needs a matching release_texture_unit() on the same
// thread.
int32_t Tex::allocateTextureUnit() {
    if (t_textureUnits >= kMaxTextureUnits) dump_core_and_abort("Out of texture units");
    return t_textureUnits++;
}

int32_t Tex::allocateImageUnit() {
    if (t_imageUnits >= kMaxImageUnits) dump_core_and_abort("Exceeded minimum guaranteed number of image units");
    return t_imageUnits++;
}

}  // namespace Mirn

// Takes no index, so units must be given back in reverse order. After 0 and 1 were taken, a
// release lowers the count to 1 and the next allocation returns 1 again.
void release_texture_unit() {
    --Mirn::t_textureUnits;
    MIRN_ASSERT(Mirn::t_textureUnits >= 0);
}

// Counts separately from texture units, with the same reverse order and thread rule.
void release_image_unit() {
    --Mirn::t_imageUnits;
    MIRN_ASSERT(Mirn::t_imageUnits >= 0);
}
