#pragma once
// Texture formats, types, filters and wraps shared by every GPU part, and Mirn::Tex, the owner
// of one OpenGL texture object. All edits use direct state access: no texture is ever bound to
// a target to be edited. GL names and enums are plain integers here so that this header stays
// free of the GL loader.
//
// A Tex is used on one thread at a time, with a context of the window's share group current.

#include <cstdint>

namespace Mirn {

enum class TextureFormat : int32_t {
    Invalid = 0,
    RGBA = 1,
    BGRA = 2,  // stored as RGBA8; only the channel order of transfers differs
    RGB = 3,
    Red = 4,
    Red16 = 5,
    Depth = 6,
    DepthStencil = 7,
    DepthStencil32F8 = 8,
    SRGBA = 9,
    R32 = 10,
    RGB32 = 11,
    RGBA16 = 12,  // half float
    RGBA32 = 13,
    I32 = 14,
    RGBA8UI = 15,
    RGBA16UI = 16,
};
inline constexpr int32_t kTextureFormatCount = 17;

enum class TextureType : int32_t {
    Invalid = 0,
    Tex2d = 1,
    Tex3d = 2,
    CubeMap = 3,
    External = 4,
    Tex2dMultisample = 5,
    Buffer = 6,  // texels of a buffer object, read with texelFetch
};

enum class TextureFilter : int32_t { Invalid = 0, Nearest = 1, Linear = 2, Mipmap = 3 };

enum class TextureWrap : int32_t { Invalid = 0, ClampToEdge = 1, Repeat = 2, MirroredRepeat = 3 };

enum class CubeFace : int32_t {
    None = 0,
    NegativeY = 1,
    PositiveY = 2,
    NegativeX = 3,
    PositiveX = 4,
    PositiveZ = 5,
    NegativeZ = 6,
};

enum class Swizzle : int32_t { Red = 0, Green = 1, Blue = 2, Alpha = 3, Zero = 4, One = 5 };

// Display name ("RGBA", ...); a value above 16 is fatal ("Illegal enum value").
const char* texture_format_name(TextureFormat format);
// Bytes of one pixel in transfers; a value above 16 is fatal ("Illegal enum value").
int32_t bytes_per_pixel(TextureFormat format);
// Components of one pixel in transfers (RGBA 4, RGB32 3, Red16 1, ...); 0 for Invalid.
int32_t texture_format_channels(TextureFormat format);
// The GL internal format, pixel format and component type of a format (0 outside the table).
int32_t get_texture_internal_format_enum(TextureFormat format);
uint32_t get_texture_pixel_format_enum(TextureFormat format);
uint32_t get_texture_pixel_type_enum(TextureFormat format);
uint32_t get_texture_target_enum(TextureType type);
uint32_t get_wrap_enum(TextureWrap wrap);
uint32_t get_swizzle_enum(Swizzle swizzle);
uint32_t get_cube_face_target_enum(CubeFace face);
// Layer of a cube-map face target in GL's order +X, -X, +Y, -Y, +Z, -Z; 0 for anything else.
int32_t get_cube_face_layer(uint32_t faceTarget);
// Levels of a full mip chain for the largest dimension: 1 + floor(log2(w | h | d)).
int32_t mip_level_count(int32_t width, int32_t height, int32_t depth);

class Tex {
public:
    Tex() = default;
    ~Tex();
    Tex(Tex&& other) noexcept;
    Tex& operator=(Tex&& other) noexcept;
    Tex(const Tex&) = delete;
    Tex& operator=(const Tex&) = delete;

    // Creation: records type, format and filter and makes a GL name. The sized kinds make
    // storage only when width and height are both non-zero. Apply to empty objects only.
    void create2d(int32_t width, int32_t height, TextureFormat format, TextureFilter filter, TextureWrap wrapS,
                  TextureWrap wrapT);
    void create2dMultisample(int32_t width, int32_t height, TextureFormat format);  // 4 samples
    void create3d(int32_t width, int32_t height, int32_t depth, TextureFormat format, TextureFilter filter,
                  TextureWrap wrapS, TextureWrap wrapT);
    void createCubeMap(int32_t width, int32_t height, TextureFormat format, TextureFilter filter, TextureWrap wrap);
    void createExternal(TextureFormat format, TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT);
    // Texels over the whole data store of a buffer object (it keeps its own storage; re-specifying
    // the buffer's store needs a new view). No filter, no levels.
    void createBufferView(uint32_t bufferId, TextureFormat format);
    // A Tex around a name made elsewhere; never deletes it.
    static Tex wrap(uint32_t id, TextureType type, TextureFormat format, TextureFilter filter);

    // Level-0 uploads. rowLength 0 means tightly packed rows. The component type is the one of
    // the format (8-bit, 16-bit, half float, float, integer), so `bytes` holds pixels exactly as
    // bytes_per_pixel lays them out.
    void upload(const void* bytes, int32_t width, int32_t height, int32_t x, int32_t y, int32_t rowLength);
    // Float components whatever the format's own type (for float formats and normalised data).
    void uploadFloat(const float* floats, int32_t width, int32_t height, int32_t x, int32_t y, int32_t rowLength);
    // One mip level, whole and tightly packed (the caller's levels instead of generateMipmaps).
    void uploadLevel(const void* bytes, int32_t level, int32_t width, int32_t height);
    // From the pixel unpack buffer the caller has bound, at offset 0.
    void uploadFromBoundBuffer(int32_t width, int32_t height, int32_t x, int32_t y);
    // Whole volume; the byte count must be bytes_per_pixel * width * height * depth.
    void upload3d(const void* bytes, int64_t byteCount, int32_t width, int32_t height, int32_t depth);
    void upload3dFloat(const float* floats, int64_t floatCount, int32_t width, int32_t height, int32_t depth);
    // Level 0 into destination (an offset into the bound pixel pack buffer when one is bound).
    void download(void* destination, int32_t byteSize, int32_t width);
    void copyFrom(const Tex& source, int32_t width, int32_t height, int32_t level);
    void copyFrom3d(const Tex& source, int32_t width, int32_t height, int32_t depth, int32_t level);
    // Every texel (and sample) of level 0 to zero in every component, whatever the format: a
    // float clear colour would leave an integer format undefined.
    void clearToZero();

    void setFilterNearest();
    void setFilterLinear();
    void setFilterMipmap();  // builds no levels
    void generateMipmaps();
    void setSwizzle(Swizzle r, Swizzle g, Swizzle b, Swizzle a);
    void setSwizzleRaw(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    // True when sampling returns the stored channels unchanged (asks GL).
    bool hasIdentitySwizzle() const;
    void bind(int32_t unit) const;
    void bindImage(int32_t unit, int32_t level) const;
    void unbindImage(int32_t unit, int32_t level) const;

    uint32_t id() const { return id_; }
    TextureType type() const { return type_; }
    TextureFormat format() const { return format_; }
    TextureFilter filter() const { return filter_; }
    bool owned() const { return owned_; }

    // Per-thread stacks of texture units (32) and image units (8), taken by shaders while they
    // are bound. Taking one beyond the limit or releasing more than taken is fatal.
    static int32_t allocateTextureUnit();
    static int32_t allocateImageUnit();

private:
    void release();
    void begin(TextureType type, TextureFormat format, TextureFilter filter);
    void applyFilter(TextureFilter filter);

    uint32_t id_ = 0;
    TextureType type_ = TextureType::Invalid;
    TextureFormat format_ = TextureFormat::Invalid;
    TextureFilter filter_ = TextureFilter::Invalid;
    bool owned_ = true;
};

}  // namespace Mirn

void release_texture_unit();
void release_image_unit();
