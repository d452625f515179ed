#include "graphics/shader/shader.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/gl/global.h"
#include "graphics/gl/ssbo.h"
#include "graphics/gl/tex.h"
#include "graphics/shader/shader_handle.h"
#include "graphics/texture/texture.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace shader_detail {
template <typename T>
struct Unit {
    T texture;
    int32_t unit = 0;
};
struct Image {
    Texture texture;
    int32_t unit = 0;
    int32_t level = 0;
};
}  // namespace shader_detail
using shader_detail::Unit;
using shader_detail::Image;
namespace {

// Keyed by location cell (identity), so each name has one entry per table even when several
// names share location -1.
template <typename V>
using Table = std::unordered_map<const int32_t*, V>;

template <typename T>
std::vector<T> to_vector(Slice<const T> values) {
    return std::vector<T>(values.begin(), values.end());
}

}  // namespace

struct Shader::Impl {
    std::shared_ptr<ShaderHandleBase> handle;
    std::unordered_map<std::string, std::shared_ptr<int32_t>, UniformNameHash, std::equal_to<>> locations;

    Table<Unit<Texture>> textures;
    Table<std::vector<Unit<Texture>>> textureArrays;
    Table<Image> images;
    Table<std::vector<Image>> imageArrays;
    Table<Unit<TextureHandle3d>> textures3d;
    Table<std::vector<Unit<TextureHandle3d>>> texture3dArrays;
    Table<int32_t> ints;
    Table<Vec2i> vec2is;
    Table<std::array<int32_t, 3>> vec3is;
    Table<Vec4i> vec4is;
    Table<float> floats;
    Table<Vec2> vec2s;
    Table<Vec3> vec3s;
    Table<Vec4> vec4s;
    Table<std::vector<int32_t>> intArrays;
    Table<std::vector<Vec2i>> vec2iArrays;
    Table<std::vector<int32_t>> vec3iArrays;
    Table<std::vector<float>> floatArrays;
    Table<std::vector<Vec2>> vec2Arrays;
    Table<std::vector<Vec3>> vec3Arrays;
    Table<std::vector<Vec4>> vec4Arrays;
    Table<std::vector<float>> mat3s;
    Table<std::vector<Mat4>> mat4s;
    std::vector<Ssbo*> storageBuffers;
    uint64_t generation = 0;  // of the handle's program that the cached locations belong to

    // A rebuilt program may have moved its uniforms: values set for the previous one are
    // dropped, whether the rebuild is noticed by a setter or by bind.
    void followReloads() {
        if (handle->generation() == generation) return;
        clearValues();
        generation = handle->generation();
    }

    const int32_t* cell(const char* name) {
        followReloads();
        auto it = locations.find(std::string_view(name));
        if (it == locations.end())
            it = locations.emplace(name, std::make_shared<int32_t>(handle->getLocation(name))).first;
        return it->second.get();
    }

    // After a rebuild the locations may differ: every value set before is dropped.
    void clearValues() {
        textures.clear();
        textureArrays.clear();
        images.clear();
        imageArrays.clear();
        textures3d.clear();
        texture3dArrays.clear();
        ints.clear();
        vec2is.clear();
        vec3is.clear();
        vec4is.clear();
        floats.clear();
        vec2s.clear();
        vec3s.clear();
        vec4s.clear();
        intArrays.clear();
        vec2iArrays.clear();
        vec3iArrays.clear();
        floatArrays.clear();
        vec2Arrays.clear();
        vec3Arrays.clear();
        vec4Arrays.clear();
        mat3s.clear();
        mat4s.clear();
        locations.clear();
    }
};

Shader::Shader() = default;
Shader::~Shader() = default;
Shader::Shader(Shader&& other) noexcept = default;
Shader& Shader::operator=(Shader&& other) noexcept = default;

Shader Shader::fromHandle(std::shared_ptr<ShaderHandleBase> handle) {
    Shader shader;
    if (!handle) return shader;
    shader.impl_ = std::make_unique<Impl>();
    shader.impl_->generation = handle->generation();
    shader.impl_->handle = std::move(handle);
    return shader;
}

bool Shader::valid() const { return impl_ != nullptr && impl_->handle != nullptr; }
ShaderHandleBase* Shader::handle() const { return impl_ ? impl_->handle.get() : nullptr; }

int32_t Shader::uniformLocation(const char* name) {
    MIRN_ASSERT(valid());
    return *impl_->cell(name);
}

// Setting a value on an empty shader is a caller's bug.
template <typename Impl>
Impl& checked(const std::unique_ptr<Impl>& impl) {
    MIRN_ASSERT(impl && impl->handle);
    return *impl;
}

#define MIRN_SHADER_CELL(name) checked(impl_).cell(name)

void Shader::setTexture(const char* name, const Texture& texture) {
    impl_->textures[MIRN_SHADER_CELL(name)] = {texture, 0};
}

void Shader::setTextureArray(const char* name, Slice<const Texture> textures) {
    std::vector<Unit<Texture>> list;
    for (const Texture& t : textures) list.push_back({t, 0});
    impl_->textureArrays[MIRN_SHADER_CELL(name)] = std::move(list);
}

void Shader::setImage(const char* name, const Texture& texture, int32_t level) {
    impl_->images[MIRN_SHADER_CELL(name)] = {texture, 0, level};
}

void Shader::setImageArray(const char* name, Slice<const Texture> textures, int32_t level) {
    std::vector<Image> list;
    for (const Texture& t : textures) list.push_back({t, 0, level});
    impl_->imageArrays[MIRN_SHADER_CELL(name)] = std::move(list);
}

void Shader::setTexture3d(const char* name, const TextureHandle3d& texture) {
    impl_->textures3d[MIRN_SHADER_CELL(name)] = {texture, 0};
}

void Shader::setTexture3dArray(const char* name, Slice<const TextureHandle3d> textures) {
    std::vector<Unit<TextureHandle3d>> list;
    for (const TextureHandle3d& t : textures) list.push_back({t, 0});
    impl_->texture3dArrays[MIRN_SHADER_CELL(name)] = std::move(list);
}

void Shader::setInt(const char* name, int32_t value) { impl_->ints[MIRN_SHADER_CELL(name)] = value; }
void Shader::setVec2i(const char* name, Vec2i value) { impl_->vec2is[MIRN_SHADER_CELL(name)] = value; }
void Shader::setVec3i(const char* name, int32_t x, int32_t y, int32_t z) {
    impl_->vec3is[MIRN_SHADER_CELL(name)] = {x, y, z};
}
void Shader::setVec4i(const char* name, Vec4i value) { impl_->vec4is[MIRN_SHADER_CELL(name)] = value; }
void Shader::setFloat(const char* name, float value) { impl_->floats[MIRN_SHADER_CELL(name)] = value; }
void Shader::setVec2(const char* name, Vec2 value) { impl_->vec2s[MIRN_SHADER_CELL(name)] = value; }
void Shader::setVec3(const char* name, Vec3 value) { impl_->vec3s[MIRN_SHADER_CELL(name)] = value; }
void Shader::setVec4(const char* name, Vec4 value) { impl_->vec4s[MIRN_SHADER_CELL(name)] = value; }
void Shader::setIntArray(const char* name, Slice<const int32_t> v) { impl_->intArrays[MIRN_SHADER_CELL(name)] = to_vector(v); }
void Shader::setVec2iArray(const char* name, Slice<const Vec2i> v) {
    impl_->vec2iArrays[MIRN_SHADER_CELL(name)] = to_vector(v);
}
void Shader::setVec3iArray(const char* name, Slice<const int32_t> xyz) {
    MIRN_ASSERT(xyz.len % 3 == 0);
    impl_->vec3iArrays[MIRN_SHADER_CELL(name)] = to_vector(xyz);
}
void Shader::setFloatArray(const char* name, Slice<const float> v) {
    impl_->floatArrays[MIRN_SHADER_CELL(name)] = to_vector(v);
}
void Shader::setVec2Array(const char* name, Slice<const Vec2> v) { impl_->vec2Arrays[MIRN_SHADER_CELL(name)] = to_vector(v); }
void Shader::setVec3Array(const char* name, Slice<const Vec3> v) { impl_->vec3Arrays[MIRN_SHADER_CELL(name)] = to_vector(v); }
void Shader::setVec4Array(const char* name, Slice<const Vec4> v) { impl_->vec4Arrays[MIRN_SHADER_CELL(name)] = to_vector(v); }
void Shader::setMat3(const char* name, const float (&m)[9]) {
    impl_->mat3s[MIRN_SHADER_CELL(name)] = std::vector<float>(m, m + 9);
}
void Shader::setMat3Array(const char* name, Slice<const float> nineFloatsEach) {
    MIRN_ASSERT(nineFloatsEach.len % 9 == 0);
    impl_->mat3s[MIRN_SHADER_CELL(name)] = to_vector(nineFloatsEach);
}
void Shader::setMat4(const char* name, const Mat4& m) { impl_->mat4s[MIRN_SHADER_CELL(name)] = {m}; }
void Shader::setMat4Array(const char* name, Slice<const Mat4> v) { impl_->mat4s[MIRN_SHADER_CELL(name)] = to_vector(v); }

#undef MIRN_SHADER_CELL

void Shader::setStorageBuffer(Ssbo* buffer, int32_t index) {
    MIRN_ASSERT(valid());
    const uint64_t slot = MIRN_CAST(uint64_t, index);
    impl_->storageBuffers.resize(slot + 1, nullptr);
    impl_->storageBuffers[slot] = buffer;
}

void Shader::bind() {
    MIRN_ASSERT(valid());
    Impl& s = *impl_;
    ShaderHandleBase& h = *s.handle;
    h.consumeReloaded();
    s.followReloads();
    h.use();

    auto takeTexture = [](Unit<Texture>& e) {
        if (!e.texture.valid()) return 0;
        e.unit = Tex::allocateTextureUnit();
        e.texture.bindUnit(e.unit);
        return e.unit;
    };
    auto takeTexture3d = [](Unit<TextureHandle3d>& e) {
        if (!e.texture.valid()) return 0;
        e.unit = Tex::allocateTextureUnit();
        e.texture.bindUnit(e.unit);
        return e.unit;
    };
    auto takeImage = [](Image& e) {
        if (!e.texture.valid()) return 0;
        e.unit = Tex::allocateImageUnit();
        e.texture.bindImage(e.unit, e.level);
        return e.unit;
    };
    auto upload_units = [&h](const int32_t* cell, auto& list, auto take) {
        std::vector<int32_t> units;
        units.reserve(list.size());
        for (auto& e : list) units.push_back(take(e));
        h.uniform1iv(*cell, units.data(), MIRN_CAST(int32_t, units.size()));
    };

    for (auto& [cell, e] : s.textures) h.uniform1i(*cell, takeTexture(e));
    for (auto& [cell, list] : s.textureArrays) upload_units(cell, list, takeTexture);
    for (auto& [cell, e] : s.images) h.uniform1i(*cell, takeImage(e));
    for (auto& [cell, list] : s.imageArrays) upload_units(cell, list, takeImage);
    for (auto& [cell, e] : s.textures3d) h.uniform1i(*cell, takeTexture3d(e));
    for (auto& [cell, list] : s.texture3dArrays) upload_units(cell, list, takeTexture3d);

    for (const auto& [cell, v] : s.ints) h.uniform1i(*cell, v);
    for (const auto& [cell, v] : s.vec2is) h.uniform2i(*cell, v.x, v.y);
    for (const auto& [cell, v] : s.vec3is) h.uniform3i(*cell, v[0], v[1], v[2]);
    for (const auto& [cell, v] : s.vec4is) h.uniform4i(*cell, v.x, v.y, v.z, v.w);
    for (const auto& [cell, v] : s.floats) h.uniform1f(*cell, v);
    for (const auto& [cell, v] : s.vec2s) h.uniform2f(*cell, v.x, v.y);
    for (const auto& [cell, v] : s.vec3s) h.uniform3f(*cell, v.x, v.y, v.z);
    for (const auto& [cell, v] : s.vec4s) h.uniform4f(*cell, v.x, v.y, v.z, v.w);

    const auto count = [](const auto& list, size_t per) { return MIRN_CAST(int32_t, list.size() / per); };
    for (const auto& [cell, v] : s.intArrays) h.uniform1iv(*cell, v.data(), count(v, 1));
    for (const auto& [cell, v] : s.vec2iArrays) h.uniform2iv(*cell, &v.data()->x, count(v, 1));
    for (const auto& [cell, v] : s.vec3iArrays) h.uniform3iv(*cell, v.data(), count(v, 3));
    for (const auto& [cell, v] : s.floatArrays) h.uniform1fv(*cell, v.data(), count(v, 1));
    for (const auto& [cell, v] : s.vec2Arrays) h.uniform2fv(*cell, &v.data()->x, count(v, 1));
    for (const auto& [cell, v] : s.vec3Arrays) h.uniform3fv(*cell, &v.data()->x, count(v, 1));
    for (const auto& [cell, v] : s.vec4Arrays) h.uniform4fv(*cell, &v.data()->x, count(v, 1));
    for (const auto& [cell, v] : s.mat3s) h.uniformMatrix3fv(*cell, v.data(), count(v, 9));
    for (const auto& [cell, v] : s.mat4s) h.uniformMatrix4fv(*cell, v.data()->m, count(v, 1));

    const int32_t buffers = MIRN_CAST(int32_t, s.storageBuffers.size());
    for (int32_t i = 0; i < buffers; ++i)
        if (Ssbo* b = s.storageBuffers[static_cast<size_t>(i)]) b->bindBase(i);
}

void Shader::unbind() {
    MIRN_ASSERT(valid());
    Impl& s = *impl_;
    auto giveTexture = [](auto& e) {
        if (!e.texture.valid()) return;
        release_texture_unit();
        e.unit = 0;
    };
    auto giveImage = [](Image& e) {
        if (!e.texture.valid()) return;
        e.texture.unbindImage(e.unit, e.level);
        release_image_unit();
        e.unit = 0;
    };
    for (auto& [cell, list] : s.texture3dArrays)
        for (auto& e : list) giveTexture(e);
    for (auto& [cell, e] : s.textures3d) giveTexture(e);
    for (auto& [cell, list] : s.imageArrays)
        for (auto& e : list) giveImage(e);
    for (auto& [cell, e] : s.images) giveImage(e);
    for (auto& [cell, list] : s.textureArrays)
        for (auto& e : list) giveTexture(e);
    for (auto& [cell, e] : s.textures) giveTexture(e);
    s.handle->unuse();
}

void Shader::dispatch(int32_t x, int32_t y, int32_t z) {
    bind();
    dispatch_compute(x, y, z);
    unbind();
}

}  // namespace Mirn
