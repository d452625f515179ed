#pragma once
// Mirn::Shader: how drawing and compute code uses a GPU program. It pairs a shared program
// handle (from the shader factory) with its own store of uniform values by name. Setting a value
// only records it; bind() makes the program current, hands texture and image units to the
// textures it holds, uploads every stored value and binds the storage buffers; unbind() gives the
// units back. Several shaders may share one handle, each with its own values.
//
// Render thread only (it owns the GL context and the unit counters); no locks.

#include <cstdint>
#include <memory>

#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

class ShaderHandleBase;
class Texture;
class TextureHandle3d;
class Ssbo;

class Shader {
public:
    Shader();
    ~Shader();
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // A shader around a (cached) program handle, with empty value tables.
    static Shader fromHandle(std::shared_ptr<ShaderHandleBase> handle);
    bool valid() const;
    ShaderHandleBase* handle() const;

    // Each setter replaces the value of that name; lists replace the whole list.
    void setTexture(const char* name, const Texture& texture);
    void setTextureArray(const char* name, Slice<const Texture> textures);
    void setImage(const char* name, const Texture& texture, int32_t level);
    void setImageArray(const char* name, Slice<const Texture> textures, int32_t level);
    void setTexture3d(const char* name, const TextureHandle3d& texture);
    void setTexture3dArray(const char* name, Slice<const TextureHandle3d> textures);
    void setInt(const char* name, int32_t value);
    void setVec2i(const char* name, Vec2i value);
    void setVec3i(const char* name, int32_t x, int32_t y, int32_t z);
    void setVec4i(const char* name, Vec4i value);
    void setFloat(const char* name, float value);
    void setVec2(const char* name, Vec2 value);
    void setVec3(const char* name, Vec3 value);
    void setVec4(const char* name, Vec4 value);
    void setIntArray(const char* name, Slice<const int32_t> values);
    void setVec2iArray(const char* name, Slice<const Vec2i> values);
    // Triples of integers, 3 * count values.
    void setVec3iArray(const char* name, Slice<const int32_t> xyz);
    void setFloatArray(const char* name, Slice<const float> values);
    void setVec2Array(const char* name, Slice<const Vec2> values);
    void setVec3Array(const char* name, Slice<const Vec3> values);
    void setVec4Array(const char* name, Slice<const Vec4> values);
    // Matrices as stored (column-major), never transposed. A single matrix and a list share one
    // entry per name: the later call wins.
    void setMat3(const char* name, const float (&m)[9]);
    void setMat3Array(const char* name, Slice<const float> nineFloatsEach);
    void setMat4(const char* name, const Mat4& m);
    void setMat4Array(const char* name, Slice<const Mat4> values);
    // The list becomes exactly index + 1 long (set bindings in ascending order). The caller
    // keeps the buffer alive while the shader may be bound.
    void setStorageBuffer(Ssbo* buffer, int32_t index);

    // The program's location for a name, cached per shader (-1 when it has none).
    int32_t uniformLocation(const char* name);

    // Every bind is paired with one unbind; units taken stay taken until then.
    void bind();
    void unbind();
    // bind, glDispatchCompute, unbind. No memory barrier: the caller issues one as needed.
    void dispatch(int32_t x, int32_t y, int32_t z);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
