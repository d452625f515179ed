#pragma once
// The CPU side of a loaded glTF 2.0 model: its node tree with the expanded vertex arrays of every
// primitive and the materials copied into them, its animations, skins and the encoded bytes of
// its textures. gltf_loader.h fills it from a file without touching the GPU; the glTF model entity
// (gltf_model.h) turns the vertex arrays into meshes and the texture sources into textures, and
// then drops the arrays.
//
// Plain data, no threads of its own; the entity shares it by reference count. Texture indices of
// the primitives are positions in `texture_sources` (and, once uploaded, in the entity's texture
// list, which is built in the same order).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/vec.h"

namespace Mirn {

// The expanded vertex arrays of a whole model in one allocation: a model of 100,000 triangles
// writes about 10 MB of vertices, and the kernel's filling of fresh pages, not our copying, is
// most of that cost. Blocks of 1 MB and more are allocated on 2 MB boundaries and offered as
// transparent huge pages (a fault per 2 MB instead of per 4 kB). No block is cleared: the loader
// writes every float it hands out. The loader takes one array after the
// other from the front (gltf_vertex_block.cpp); the primitives share the block by reference count
// and it is freed when the last of them drops its arrays.
class GltfVertexBlock {
public:
    explicit GltfVertexBlock(size_t floats);
    ~GltfVertexBlock();
    GltfVertexBlock(const GltfVertexBlock&) = delete;
    GltfVertexBlock& operator=(const GltfVertexBlock&) = delete;

    bool valid() const { return base_ != nullptr; }
    // `floats` floats from the front of what is left, or null when the block is full.
    float* take(size_t floats);

private:
    float* base_ = nullptr;
    size_t capacity_ = 0;  // floats
    size_t used_ = 0;      // floats
    bool huge_ = false;    // from aligned_alloc (else operator new)
};

// A read view of one attribute's floats inside a GltfVertexBlock (empty when the primitive lacks
// the attribute). Compares equal to a std::vector<float> holding the same values.
class GltfFloatArray {
public:
    using value_type = float;
    using const_iterator = const float*;
    using iterator = const float*;

    GltfFloatArray() = default;
    GltfFloatArray(const float* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const float* data() const { return data_; }
    const float& operator[](size_t i) const { return data_[i]; }
    const float* begin() const { return data_; }
    const float* end() const { return data_ + size_; }

    friend bool operator==(const GltfFloatArray& a, const std::vector<float>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const float* data_ = nullptr;
    size_t size_ = 0;
};

// Six attribute arrays of one non-indexed triangle list (every index of the file's index list
// wrote one vertex): positions 3, texture coordinates 2, normals 3, tangents 4 (xyz, handedness),
// joint indices 4 (whole numbers held as floats, as the mesh layout takes them), weights 4.
// Positions and normals are always there; an attribute the primitive lacks is empty and stands
// for zeros (the mesh gets zero arrays), which keeps a plain model's memory to 32 bytes a vertex.
struct GltfVertexArrays {
    std::shared_ptr<const GltfVertexBlock> block;  // holds the floats of the views below
    GltfFloatArray positions;
    GltfFloatArray tex_coords;
    GltfFloatArray normals;
    GltfFloatArray tangents;
    GltfFloatArray joints;
    GltfFloatArray weights;

    size_t vertexCount() const { return positions.size() / 3; }
};

enum class GltfAlphaMode : int32_t { Opaque = 0, Mask = 1, Blend = 2 };

// A 2D texture-transform of one material slot: uv' = T(offset) R(rotation) S(scale) uv.
struct GltfTextureTransform {
    Vec2 offset{0.0f, 0.0f};
    Vec2 scale{1.0f, 1.0f};
    float rotation = 0.0f;
};

struct GltfPrimitive {
    GltfVertexArrays vertices;  // emptied once the mesh is on the GPU
    int32_t vertex_count = 0;   // vertices of the expanded triangle list
    Vec4 base_color_factor{1.0f, 1.0f, 1.0f, 1.0f};
    float metallic_factor = 1.0f;
    float roughness_factor = 1.0f;
    GltfAlphaMode alpha_mode = GltfAlphaMode::Opaque;
    float alpha_cutoff = 0.0f;
    bool double_sided = false;
    bool unlit = false;
    bool has_tangents = false;
    bool has_joints = false;
    bool has_weights = false;
    bool has_normal_texture = false;
    int32_t normal_texture = 0;
    GltfTextureTransform normal_transform;
    bool has_occlusion_texture = false;
    int32_t occlusion_texture = 0;
    float occlusion_strength = 1.0f;
    bool has_emissive_texture = false;
    int32_t emissive_texture = 0;
    Vec3 emissive_factor{0.0f, 0.0f, 0.0f};
    bool has_base_color_texture = false;
    int32_t base_color_texture = 0;
    GltfTextureTransform base_color_transform;
    bool has_metallic_roughness_texture = false;
    int32_t metallic_roughness_texture = 0;
    GltfTextureTransform metallic_roughness_transform;
};

struct GltfNode {
    int32_t id = 0;  // position in the file's node array
    std::string name;
    bool enabled = true;  // a disabled node is not drawn, nor its subtree
    bool is_root = true;
    std::vector<GltfPrimitive> primitives;
    std::vector<int32_t> children;
    Vec3 translation{0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Mat4 matrix = mat4_identity();
    bool has_skin = false;
    int32_t skin = -1;
    Mat4 cached_matrix = mat4_identity();  // world matrix of the node's first instance, set by the draw
};

struct GltfSkin {
    int32_t index = 0;
    std::string name;
    std::vector<int32_t> joints;
    std::vector<Mat4> inverse_bind_matrices;  // one per joint
};

enum class GltfAnimationPath : int32_t { Translation = 0, Rotation = 1, Scale = 2, Weights = 3 };
enum class GltfInterpolation : int32_t { Linear = 0, Step = 1, CubicSpline = 2 };

struct GltfAnimationChannel {
    int32_t node = 0;
    GltfAnimationPath path = GltfAnimationPath::Translation;
    GltfInterpolation interpolation = GltfInterpolation::Linear;
    std::vector<float> times;  // seconds, one per key
    std::vector<float> translations, translation_in_tangents, translation_out_tangents;  // 3 per key
    std::vector<float> rotations, rotation_in_tangents, rotation_out_tangents;           // w, x, y, z per key
    std::vector<float> scales, scale_in_tangents, scale_out_tangents;                    // 3 per key
};

inline constexpr float kGltfNoDuration = -1e10f;

struct GltfAnimation {
    std::string name;
    std::vector<GltfAnimationChannel> channels;
    float duration = kGltfNoDuration;  // the largest declared maximum of the channels' key times
};

enum class GltfTextureWrap : int32_t { Repeat = 0, MirroredRepeat = 1, ClampToEdge = 2 };
enum class GltfTextureFilter : int32_t { Mipmap = 0, Linear = 1, Nearest = 2 };

// The encoded image of one texture reference, decoded later by the texture factory, with its
// sampler's wrap modes and filter (a texture without a sampler repeats and is mipmapped).
struct GltfTextureSource {
    std::vector<uint8_t> bytes;
    GltfTextureWrap wrap_s = GltfTextureWrap::Repeat;
    GltfTextureWrap wrap_t = GltfTextureWrap::Repeat;
    GltfTextureFilter filter = GltfTextureFilter::Mipmap;
};

struct GltfModelData {
    std::vector<GltfNode> nodes;
    std::vector<GltfAnimation> animations;
    std::vector<GltfSkin> skins;
    std::vector<GltfTextureSource> texture_sources;  // moved out by the upload

    void clear() {
        nodes.clear();
        animations.clear();
        skins.clear();
        texture_sources.clear();
    }
};

}  // namespace Mirn
