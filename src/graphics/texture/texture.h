#pragma once
// Mirn::Texture: the value through which every drawing subsystem holds an image on the GPU. It
// shares one TextureHandle (size + the owning GL texture object); the GL texture dies with the
// last Texture that refers to it: at once on a thread with a context of the window's share
// group, else at the render thread's next frame (graphics/gl/gl_release_queue.h). Copying
// shares, moving empties the source.
//
// The reference count is atomic, so textures may travel between threads (the GL worker makes
// them for the render thread); a handle's contents are read and changed on the render thread
// only once handed over. Only valid() and texture_size() may be used on an empty texture.

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/gl/tex.h"
#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

class Pbo;
class Ssbo;

struct TextureHandle {
    int32_t width = 0;   // logical image size: for planar YUV the frame, not the taller storage
    int32_t height = 0;
    Tex tex;
};

class Texture {
public:
    Texture() = default;
    explicit Texture(std::shared_ptr<TextureHandle> handle) : handle_(std::move(handle)) {}

    // Types 1 (2D), 3 (cube map, square faces), 4 (external, no storage) and 5 (2D multisample);
    // any other type logs "Can't create texture of this type" and gives an empty texture.
    static Texture create(Vec2i size, TextureType type, TextureFormat format, TextureFilter filter, TextureWrap wrap);
    // A cube map needs wrapS == wrapT (fatal otherwise).
    static Texture createWithWrapST(Vec2i size, TextureType type, TextureFormat format, TextureFilter filter,
                                    TextureWrap wrapS, TextureWrap wrapT);
    // Around a GL name made elsewhere; the name is never deleted here.
    static Texture fromExisting(Vec2i size, uint32_t glName, TextureType type, TextureFormat format,
                                TextureFilter filter);
    // Texels over the whole store of a storage buffer (size: texels x 1), read with texelFetch. The
    // view follows the buffer's data, not a later resize: make a new view after one.
    static Texture viewOfBuffer(const Ssbo& buffer, TextureFormat format);
    // Red, nearest, clamped; storage width x (height * 3 / 2) while the handle keeps the frame size.
    static Texture createPlanarYuv(Vec2i size);
    // Same size, type and format, filter linear, clamped, holding a GPU copy of the source image.
    static Texture createMatching(const Texture& source);

    // Decoded to RGBA8 (never sRGB). With flip on, the file's first row becomes the texture's
    // last (bottom-left origin). Mipmapped filters get their levels generated. Failure logs
    // "Failed to load image: %s" (nothing for an empty path) and gives an empty texture.
    static Texture loadFromFile(const char* path, TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT,
                                bool flip);
    static Texture loadFromFile(const char* path, TextureFilter filter, TextureWrap wrap);  // flips
    // Every format the decoder reads, not only PNG; failure logs "Failed to load image".
    static Texture loadPngFromMemory(Slice<const uint8_t> bytes, TextureFilter filter, TextureWrap wrapS,
                                     TextureWrap wrapT, bool flip);

    bool valid() const { return handle_ != nullptr; }
    Vec2i size() const { return {handle_->width, handle_->height}; }
    int32_t width() const { return handle_->width; }
    int32_t height() const { return handle_->height; }
    TextureFormat format() const { return handle_->tex.format(); }
    TextureFilter filter() const { return handle_->tex.filter(); }
    TextureType type() const { return handle_->tex.type(); }
    uint32_t id() const { return handle_->tex.id(); }
    int32_t glId() const;
    Tex* tex() const { return &handle_->tex; }
    const std::shared_ptr<TextureHandle>& handle() const { return handle_; }

    void setFilterNearest() { handle_->tex.setFilterNearest(); }
    void setFilterLinear() { handle_->tex.setFilterLinear(); }
    void setFilterMipmap() { handle_->tex.setFilterMipmap(); }
    void generateMipmaps() { handle_->tex.generateMipmaps(); }
    void setSwizzle(Swizzle r, Swizzle g, Swizzle b, Swizzle a) { handle_->tex.setSwizzle(r, g, b, a); }
    void setSwizzleRaw(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { handle_->tex.setSwizzleRaw(r, g, b, a); }
    void bindUnit(int32_t unit) const { handle_->tex.bind(unit); }
    void bindImage(int32_t unit, int32_t level) const { handle_->tex.bindImage(unit, level); }
    void unbindImage(int32_t unit, int32_t level) const { handle_->tex.unbindImage(unit, level); }

    // Whole image at level 0, rows tightly packed, components of the format's own type: the
    // byte count must be width * height * bytes_per_pixel (fatal otherwise).
    void upload(Slice<const uint8_t> bytes);
    // Float components, one per channel of the format: the count must be
    // width * height * channels (fatal otherwise).
    void uploadFloat(Slice<const float> floats);
    // Mip level `level` (sizes halved and rounded down, at least 1), tightly packed: the byte
    // count must be that level's width * height * bytes_per_pixel (fatal otherwise). For levels
    // made by the caller instead of generateMipmaps.
    void uploadLevel(int32_t level, Slice<const uint8_t> bytes);
    void uploadFromPbo(const Pbo& pbo);
    void uploadPlanarYuvFromPbo(const Pbo& pbo);
    void download(Slice<uint8_t> destination);  // width * height * bytes_per_pixel bytes
    void downloadToPbo(const Pbo& pbo);
    // Same size, type and format (fatal otherwise); the source is released afterwards.
    void copyFrom(Texture source);

private:
    std::shared_ptr<TextureHandle> handle_;
};

// The size of a texture, (0, 0) when it is empty.
Vec2i texture_size(Texture texture);

// Why sampling `texture` would give black instead of its picture (no texture, no pixels, a
// mipmapped filter over storage that lacks the levels it reads: GL then samples an incomplete
// texture as (0, 0, 0)); empty when it can be drawn. Asks GL (render thread).
std::string texture_sampling_problem(const Texture& texture);

// A three-dimensional texture (look-up tables), shared like Texture.
class TextureHandle3d {
public:
    struct Data {
        virtual ~Data() = default;
        int32_t width = 0, height = 0, depth = 0;
        TextureFilter filter = TextureFilter::Invalid;
        Tex tex;
    };

    TextureHandle3d() = default;
    // Only the S and T wraps are set; a mipmapped filter gets a chain over all three sizes.
    static TextureHandle3d create(int32_t width, int32_t height, int32_t depth, TextureFormat format,
                                  TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT);

    bool valid() const { return data_ != nullptr; }
    int32_t width() const { return data_->width; }
    int32_t height() const { return data_->height; }
    int32_t depth() const { return data_->depth; }
    Tex* tex() const { return &data_->tex; }

    // Whole volume; an 8-bit format with width * height * depth * bytes_per_pixel bytes, or a
    // 32-bit float format with a quarter as many floats. Mipmapped handles regenerate levels.
    void upload(Slice<const uint8_t> bytes);
    void uploadFloat(Slice<const float> floats);
    void bindUnit(int32_t unit) const { data_->tex.bind(unit); }
    // Same size, type and format (fatal otherwise).
    void copyFrom(const TextureHandle3d& source);

private:
    std::shared_ptr<Data> data_;
};

}  // namespace Mirn
