/*
 * Makes 2D, cube, external, multisample and 3D textures and moves pixels in and out of them.
 * Creation records the logical size in a shared handle and then sets up the GL object inside it;
 * later transfers take their dimensions from that handle. Slices are checked against the size
 * before they reach GL, while pixel buffer transfers work through the buffer bound around the
 * call. Loading an image decodes it, allocates storage, uploads and then builds mipmaps, in that
 * order.
 */
#include "graphics/texture/texture.h"

#include <glad/gl.h>

#include <algorithm>

#include "graphics/gl/pbo.h"
#include "graphics/gl/ssbo.h"
#include "graphics/texture/image_decode.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {
namespace {

std::shared_ptr<TextureHandle> new_handle(Vec2i size) {
    auto handle = std::make_shared<TextureHandle>();  // handle and count in one allocation
    handle->width = size.x;
    handle->height = size.y;
    return handle;
}

// Expected element count width * height * per-pixel, as an unsigned size (negative is fatal).
uint64_t expected_count(int32_t width, int32_t height, int32_t perPixel) {
    // Widening the width first makes the whole product 64-bit: 40000 x 40000 x 4 is 6,400,000,000,
    // which would not fit in 32 bits.
    return MIRN_CAST(uint64_t, int64_t{width} * height * perPixel);
}

Texture from_decoded(DecodedImage image, TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT) {
    Texture texture = Texture::createWithWrapST({image.width, image.height}, TextureType::Tex2d,
                                                TextureFormat::RGBA, filter, wrapS, wrapT);
    // The slice length is a checked 32-bit value, which caps an RGBA image: 23170 x 23170 fits
    // with 2,147,395,600 bytes, 23171 x 23171 does not.
    texture.upload({image.pixels.get(), MIRN_CAST(int32_t, int64_t{image.width} * image.height * 4)});
    // Levels are computed from level 0, so this has to follow the upload.
    if (filter == TextureFilter::Mipmap) texture.generateMipmaps();
    return texture;
}

}  // namespace

Texture Texture::create(Vec2i size, TextureType type, TextureFormat format, TextureFilter filter, TextureWrap wrap) {
    return createWithWrapST(size, type, format, filter, wrap, wrap);
}

Texture Texture::createWithWrapST(Vec2i size, TextureType type, TextureFormat format, TextureFilter filter,
                                  TextureWrap wrapS, TextureWrap wrapT) {
    switch (type) {
        case TextureType::Tex2d: {
            auto handle = new_handle(size);
            handle->tex.create2d(size.x, size.y, format, filter, wrapS, wrapT);
            return Texture(std::move(handle));
        }
        case TextureType::CubeMap: {
            MIRN_ASSERT(wrapS == wrapT);
            auto handle = new_handle(size);
            handle->tex.createCubeMap(size.x, size.y, format, filter, wrapS);
            return Texture(std::move(handle));
        }
        case TextureType::External: {
            auto handle = new_handle(size);
            // The size goes into the handle alone; GL is given no dimensions.
            handle->tex.createExternal(format, filter, wrapS, wrapT);
            return Texture(std::move(handle));
        }
        case TextureType::Tex2dMultisample: {
            auto handle = new_handle(size);
            // Filter and wraps are dropped here, since GL multisample textures have no sampler
            // state.
            handle->tex.create2dMultisample(size.x, size.y, format);
            return Texture(std::move(handle));
        }
        default: MIRN_LOG_ERROR("Can't create texture of this type"); return {};
    }
}

Texture Texture::fromExisting(Vec2i size, uint32_t glName, TextureType type, TextureFormat format,
                              TextureFilter filter) {
    auto handle = new_handle(size);
    // The size is taken as given and not read back from GL; later transfers and checks depend on
    // it.
    handle->tex = Tex::wrap(glName, type, format, filter);
    return Texture(std::move(handle));
}

Texture Texture::viewOfBuffer(const Ssbo& buffer, TextureFormat format) {
    // The division rounds down: 100 bytes at 16 per texel give a width of 6, leaving the last 4
    // bytes uncounted.
    const int64_t texels = buffer.size() / bytes_per_pixel(format);
    auto handle = new_handle({MIRN_CAST(int32_t, texels), 1});
    handle->tex.createBufferView(buffer.id(), format);
    return Texture(std::move(handle));
}

// A 1920 x 1080 frame gets 1920 x 1620 storage while the handle says 1080, so code that means the
// whole storage must scale the height again.
Texture Texture::createPlanarYuv(Vec2i size) {
    auto handle = new_handle(size);
    // Luma on top, the two half-size chroma planes below it: 1.5 times the frame height.
    handle->tex.create2d(size.x, size.y * 3 / 2, TextureFormat::Red, TextureFilter::Nearest,
                         TextureWrap::ClampToEdge, TextureWrap::ClampToEdge);
    return Texture(std::move(handle));
}

Texture Texture::createMatching(const Texture& source) {
    if (!source.valid()) return {};
    Texture copy = create(source.size(), source.type(), source.format(), TextureFilter::Linear,
                          TextureWrap::ClampToEdge);
    // create() gives an empty texture for a type it can't make, and copyFrom() needs a handle to
    // write into.
    if (!copy.valid()) return {};
    copy.copyFrom(source);
    return copy;
}

Texture Texture::loadFromFile(const char* path, TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT,
                              bool flip) {
    DecodedImage image = decode_image_file(path, flip);
    if (!image) {
        // An empty path fails without a log line. The path must not be null, since its first
        // character is read here.
        if (path[0] != '\0') {
            MIRN_LOG_WARN("%s: %s", path, image.error.c_str());
            MIRN_LOG_ERROR("Failed to load image: %s", path);
        }
        return {};
    }
    return from_decoded(std::move(image), filter, wrapS, wrapT);
}

Texture Texture::loadFromFile(const char* path, TextureFilter filter, TextureWrap wrap) {
    return loadFromFile(path, filter, wrap, wrap, true);
}

Texture Texture::loadPngFromMemory(Slice<const uint8_t> bytes, TextureFilter filter, TextureWrap wrapS,
                                   TextureWrap wrapT, bool flip) {
    DecodedImage image = decode_image_memory(bytes, flip);
    if (!image) {
        MIRN_LOG_WARN("%s", image.error.c_str());
        MIRN_LOG_ERROR("Failed to load image");
        return {};
    }
    return from_decoded(std::move(image), filter, wrapS, wrapT);
}

int32_t Texture::glId() const { return MIRN_CAST(int32_t, handle_->tex.id()); }

void Texture::upload(Slice<const uint8_t> bytes) {
    // GL receives a bare pointer plus the sizes, so this check is what ties the slice's length to
    // the amount read.
    MIRN_ASSERT(bytes.size() == expected_count(height(), width(), bytes_per_pixel(format())));
    handle_->tex.upload(bytes.data, width(), height(), 0, 0, 0);
}

void Texture::uploadLevel(int32_t level, Slice<const uint8_t> bytes) {
    MIRN_ASSERT(level >= 0 && level < 31);
    // A side that shifts down to 0 still has one pixel: at level 3 a 300 x 5 image is 37 x 1, or
    // 148 bytes in RGBA.
    const int32_t w = std::max(width() >> level, 1);
    const int32_t h = std::max(height() >> level, 1);
    MIRN_ASSERT(bytes.size() == expected_count(w, h, bytes_per_pixel(format())));
    handle_->tex.uploadLevel(bytes.data, level, w, h);
}

void Texture::uploadFloat(Slice<const float> floats) {
    MIRN_ASSERT(floats.size() == expected_count(height(), width(), texture_format_channels(format())));
    handle_->tex.uploadFloat(floats.data, width(), height(), 0, 0, 0);
}

void Texture::uploadFromPbo(const Pbo& pbo) {
    // While an unpack buffer is bound, GL reads from it and treats pointers as offsets. It must be
    // bound before the transfer and unbound after, or a later upload() would have its pointer
    // misread. The buffer must already hold the whole image.
    pbo.bind();
    handle_->tex.uploadFromBoundBuffer(width(), height(), 0, 0);
    pbo.unbind();
}

void Texture::uploadPlanarYuvFromPbo(const Pbo& pbo) {
    pbo.bind();
    // Covers the full storage, 1620 rows for a 1080-row frame; uploadFromPbo() would send just the
    // 1080 luma rows.
    handle_->tex.uploadFromBoundBuffer(width(), height() * 3 / 2, 0, 0);
    pbo.unbind();
}

void Texture::download(Slice<uint8_t> destination) {
    MIRN_ASSERT(destination.size() == expected_count(width(), height(), bytes_per_pixel(format())));
    handle_->tex.download(destination.data, destination.len, width());
}

void Texture::downloadToPbo(const Pbo& pbo) {
    pbo.bind();
    const uint64_t bytes = expected_count(width(), height(), bytes_per_pixel(format()));
    // With a pack buffer bound the pointer is an offset, so null means the start of the buffer,
    // not client memory.
    handle_->tex.download(nullptr, MIRN_CAST(int32_t, bytes), width());
    pbo.unbind();
}

void Texture::copyFrom(Texture source) {
    MIRN_ASSERT(source.width() == width());
    MIRN_ASSERT(source.height() == height());
    MIRN_ASSERT(source.type() == type());
    // The filter is not compared: createMatching() copies sources of other filters into a linear
    // texture.
    MIRN_ASSERT(source.format() == format());
    handle_->tex.copyFrom(*source.tex(), width(), height(), 0);
}

Vec2i texture_size(Texture texture) { return texture.valid() ? texture.size() : Vec2i{0, 0}; }

std::string texture_sampling_problem(const Texture& texture) {
    if (!texture.valid()) return "there is no texture";
    const Vec2i size = texture.size();
    if (size.x <= 0 || size.y <= 0 || texture.tex()->id() == 0) return "the texture has no pixels";
    // Missing levels matter only to the mipmapped filter, so other textures pass without a GL
    // query.
    if (texture.type() != TextureType::Tex2d || texture.tex()->filter() != TextureFilter::Mipmap) return {};
    const uint32_t id = texture.tex()->id();
    const int32_t needed = mip_level_count(size.x, size.y, 0);
    GLint immutable = GL_FALSE;
    GLint levels = 0;
    glGetTextureParameteriv(id, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    if (immutable == GL_TRUE) {
        // Immutable storage fixes its level count when allocated, so one query is enough.
        glGetTextureParameteriv(id, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    } else {
        // Storage defined level by level (a wrapped texture): count the levels that have pixels.
        while (levels < needed) {
            GLint width = 0;
            glGetTextureLevelParameteriv(id, levels, GL_TEXTURE_WIDTH, &width);
            // An undefined level reports width 0, and counting ends at the first gap: with levels
            // 0, 1 and 3 defined the result is 2.
            if (width <= 0) break;
            ++levels;
        }
    }
    if (levels < needed) {
        return "its filter reads mipmap levels but only " + std::to_string(levels) + " of " + std::to_string(needed) +
               " exist";
    }
    return {};
}

TextureHandle3d TextureHandle3d::create(int32_t width, int32_t height, int32_t depth, TextureFormat format,
                                        TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT) {
    TextureHandle3d handle;
    handle.data_ = std::make_shared<Data>();
    handle.data_->width = width;
    handle.data_->height = height;
    handle.data_->depth = depth;
    // Kept so that both upload functions know whether to rebuild the levels.
    handle.data_->filter = filter;
    handle.data_->tex.create3d(width, height, depth, format, filter, wrapS, wrapT);
    return handle;
}

void TextureHandle3d::upload(Slice<const uint8_t> bytes) {
    Tex& tex = data_->tex;
    MIRN_ASSERT(get_texture_pixel_type_enum(tex.format()) == GL_UNSIGNED_BYTE);
    MIRN_ASSERT(bytes.size() == expected_count(width() * height(), depth(), bytes_per_pixel(tex.format())));
    tex.upload3d(bytes.data, bytes.len, width(), height(), depth());
    // New level 0 data leaves the smaller levels out of date, hence the rebuild after each upload.
    if (data_->filter == TextureFilter::Mipmap) tex.generateMipmaps();
}

void TextureHandle3d::uploadFloat(Slice<const float> floats) {
    Tex& tex = data_->tex;
    MIRN_ASSERT(get_texture_pixel_type_enum(tex.format()) == GL_FLOAT);
    // Four bytes per float turn the count into bytes: a 32 x 32 x 32 table at 16 bytes per texel
    // is 524,288 bytes, so 131,072 floats.
    MIRN_ASSERT(4 * floats.size() == expected_count(width() * height(), depth(), bytes_per_pixel(tex.format())));
    tex.upload3dFloat(floats.data, floats.len, width(), height(), depth());
    if (data_->filter == TextureFilter::Mipmap) tex.generateMipmaps();
}

void TextureHandle3d::copyFrom(const TextureHandle3d& source) {
    MIRN_ASSERT(source.width() == width());
    MIRN_ASSERT(source.height() == height());
    MIRN_ASSERT(source.depth() == depth());
    MIRN_ASSERT(source.tex()->type() == tex()->type());
    MIRN_ASSERT(source.tex()->format() == tex()->format());
    data_->tex.copyFrom3d(*source.tex(), width(), height(), depth(), 0);
}

}  // namespace Mirn
