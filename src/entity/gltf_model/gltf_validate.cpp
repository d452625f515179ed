/*
 * Checks a parsed document from its buffers upwards and stops at the first problem, returned as
 * text, with an empty string for success. gltf_validation_error sets the order: buffer views,
 * accessors, images, textures, materials and primitives, then the node graph, skins, animations
 * and scenes. The order matters, because later checks index arrays and read bytes that earlier
 * ones have bounded; index values, for example, are read only once their accessor has passed. The
 * helpers take the array position they are given as valid. glb_chunk_error stands apart and works
 * on the raw container bytes.
 */
#include "entity/gltf_model/gltf_validate.h"

#include <tiny_gltf.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Mirn {

namespace {

bool in_range(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }
// -1 is tinygltf's value for an absent reference; other negative numbers are refused.
bool optional_in_range(int index, size_t size) { return index == -1 || in_range(index, size); }

std::string at(const char* what, size_t index) { return std::string(what) + " " + std::to_string(index); }

// a + b <= limit without overflow.
bool fits(size_t a, size_t b, size_t limit) { return a <= limit && b <= limit - a; }

// The bytes [offset, offset + length) of a validated buffer view, or an error.
std::string view_error(const tinygltf::Model& model, size_t v) {
    const tinygltf::BufferView& view = model.bufferViews[v];
    if (!in_range(view.buffer, model.buffers.size())) return at("buffer view", v) + " names no buffer";
    const size_t size = model.buffers[static_cast<size_t>(view.buffer)].data.size();
    if (!fits(view.byteOffset, view.byteLength, size)) return at("buffer view", v) + " lies outside its buffer";
    // A stride of 0 means tightly packed. Otherwise glTF allows multiples of 4 from 4 to 252, so
    // 12 passes and 6 does not.
    if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > 252 || view.byteStride % 4 != 0))
        return at("buffer view", v) + " has an invalid stride";
    return {};
}

// `count` elements of `elementSize` bytes, `stride` apart, from `offset` inside a view `length` long.
bool elements_fit(size_t offset, size_t stride, size_t count, size_t elementSize, size_t length) {
    if (count == 0) return offset <= length;
    if (offset > length || elementSize > length - offset) return false;
    const size_t room = length - offset - elementSize;  // bytes left for the steps between elements
    if (stride == 0) return true;
    // Dividing the room instead of multiplying count by stride rules out overflow. Offset 8,
    // stride 16, 3 elements of 12 bytes and length 52 leave room 32, enough for the 2 steps
    // needed: the last element ends at 8 + 32 + 12 = 52. With length 51 the room is 31, just 1
    // step, and the check fails.
    return (count - 1) <= room / stride;
}

// 0 marks a type that may not index: glTF indices are unsigned, so a signed short gets 0 as well.
// Callers must test for 0 before read_index, which takes sizes other than 1 and 2 as 4.
size_t index_size(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return 4;
    default: return 0;
    }
}

// memcpy is used because a byte offset in the file need not suit the alignment of a 16- or 32-bit
// load.
uint32_t read_index(const uint8_t* p, size_t size) {
    if (size == 1) return p[0];
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Runs after accessor_error has accepted the base data, so the element size is known to be nonzero
// and the views named here have passed view_error.
std::string sparse_error(const tinygltf::Model& model, size_t a) {
    const tinygltf::Accessor& acc = model.accessors[a];
    const auto& sparse = acc.sparse;
    if (sparse.count < 1 || static_cast<size_t>(sparse.count) > acc.count)
        return at("accessor", a) + " has an invalid sparse count";
    const size_t count = static_cast<size_t>(sparse.count);
    if (!in_range(sparse.indices.bufferView, model.bufferViews.size()) ||
        !in_range(sparse.values.bufferView, model.bufferViews.size()))
        return at("accessor", a) + " names a missing sparse view";
    // Tested before the casts to size_t, which would turn a negative offset into a huge one.
    if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0)
        return at("accessor", a) + " has a negative sparse offset";
    const size_t isize = index_size(sparse.indices.componentType);
    if (isize == 0) return at("accessor", a) + " has an invalid sparse index type";
    const tinygltf::BufferView& iview = model.bufferViews[static_cast<size_t>(sparse.indices.bufferView)];
    const tinygltf::BufferView& vview = model.bufferViews[static_cast<size_t>(sparse.values.bufferView)];
    const size_t ioffset = static_cast<size_t>(sparse.indices.byteOffset);
    const size_t istride = iview.byteStride ? iview.byteStride : isize;
    if (!elements_fit(ioffset, istride, count, isize, iview.byteLength))
        return at("accessor", a) + " has sparse indices outside their view";
    const size_t esize = gltf_element_size(acc.componentType, acc.type);
    const size_t vstride = vview.byteStride ? vview.byteStride : esize;
    if (!elements_fit(static_cast<size_t>(sparse.values.byteOffset), vstride, count, esize, vview.byteLength))
        return at("accessor", a) + " has sparse values outside their view";
    // The bytes are read only after elements_fit has placed the whole index list in its view, and
    // view_error the view in its buffer.
    const uint8_t* base = model.buffers[static_cast<size_t>(iview.buffer)].data.data() + iview.byteOffset + ioffset;
    for (size_t i = 0; i < count; ++i) {
        // An accessor of 10 elements accepts 0 to 9 here; 10 would replace an element past its
        // end.
        if (read_index(base + i * istride, isize) >= acc.count)
            return at("accessor", a) + " has a sparse index beyond its count";
    }
    return {};
}

std::string accessor_error(const tinygltf::Model& model, size_t a) {
    const tinygltf::Accessor& acc = model.accessors[a];
    const size_t esize = gltf_element_size(acc.componentType, acc.type);
    if (esize == 0) return at("accessor", a) + " has an invalid component type or type";
    // Accessors without a view (zeros) are refused: their size would follow a declared count alone.
    if (!in_range(acc.bufferView, model.bufferViews.size())) return at("accessor", a) + " names no buffer view";
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(acc.bufferView)];
    // Elements may not overlap: three floats take 12 bytes, so a stride of 8 is refused.
    if (view.byteStride != 0 && view.byteStride < esize) return at("accessor", a) + " has a stride below its element";
    const size_t stride = view.byteStride ? view.byteStride : esize;
    // An empty accessor is refused too. A stride of 0 has been replaced by the element size above,
    // so elements_fit sees the real step.
    if (acc.count < 1 || !elements_fit(acc.byteOffset, stride, acc.count, esize, view.byteLength))
        return at("accessor", a) + " lies outside its buffer view";
    if (acc.sparse.isSparse) return sparse_error(model, a);
    return {};
}

size_t accessor_count(const tinygltf::Model& model, int a) { return model.accessors[static_cast<size_t>(a)].count; }

std::string primitive_error(const tinygltf::Model& model, size_t m, size_t p) {
    const tinygltf::Primitive& prim = model.meshes[m].primitives[p];
    const std::string where = at("mesh", m) + " " + at("primitive", p);
    size_t count = 0;
    bool first = true;
    for (const auto& [name, accessor] : prim.attributes) {
        if (!in_range(accessor, model.accessors.size())) return where + " names a missing accessor for " + name;
        const size_t c = accessor_count(model, accessor);
        // first separates the initial count of 0 from a real one. Without attributes count stays
        // 0, so a primitive whose indices are read below fails on its first index value.
        if (!first && c != count) return where + " has attributes of unequal counts";
        count = c;
        first = false;
    }
    for (const auto& target : prim.targets) {
        for (const auto& [name, accessor] : target) {
            if (!in_range(accessor, model.accessors.size())) return where + " has a morph target without accessor";
        }
    }
    if (!optional_in_range(prim.material, model.materials.size())) return where + " names a missing material";
    if (prim.indices == -1) return {};
    if (!in_range(prim.indices, model.accessors.size())) return where + " names a missing index accessor";
    const GltfAccessorView v = gltf_accessor_view(model, prim.indices);
    const size_t isize = index_size(v.component_type);
    // The walk below reads the base bytes, where sparse replacements would not show.
    if (v.type != TINYGLTF_TYPE_SCALAR || isize == 0 || model.accessors[static_cast<size_t>(prim.indices)].sparse.isSparse)
        return {};  // refused with its own message when the primitive is read
    for (size_t i = 0; i < v.count; ++i) {
        if (read_index(v.data + i * v.stride, isize) >= count) return where + " has an index beyond its vertices";
    }
    return {};
}

std::string texture_ref_error(const tinygltf::Model& model, int texture, const std::string& where) {
    if (!optional_in_range(texture, model.textures.size())) return where + " names a missing texture";
    return {};
}

std::string material_error(const tinygltf::Model& model, size_t m) {
    const tinygltf::Material& mat = model.materials[m];
    const std::string where = at("material", m);
    for (int t : {mat.normalTexture.index, mat.occlusionTexture.index, mat.emissiveTexture.index,
                  mat.pbrMetallicRoughness.baseColorTexture.index,
                  mat.pbrMetallicRoughness.metallicRoughnessTexture.index}) {
        std::string e = texture_ref_error(model, t, where);
        if (!e.empty()) return e;
    }
    if (mat.pbrMetallicRoughness.baseColorFactor.size() != 4) return where + " has a malformed base colour factor";
    if (!mat.emissiveFactor.empty() && mat.emissiveFactor.size() != 3)
        return where + " has a malformed emissive factor";
    return {};
}

// Proves in two passes that the nodes form trees: the first bounds the references and counts
// parents, the second walks down from the nodes without a parent.
std::string node_graph_error(const tinygltf::Model& model) {
    const size_t n = model.nodes.size();
    std::vector<int> parents(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const tinygltf::Node& node = model.nodes[i];
        if (!optional_in_range(node.mesh, model.meshes.size())) return at("node", i) + " names a missing mesh";
        if (!optional_in_range(node.skin, model.skins.size())) return at("node", i) + " names a missing skin";
        // An empty vector stands for a part the node leaves out; anything else needs the exact
        // length.
        if (!(node.translation.empty() || node.translation.size() == 3) ||
            !(node.scale.empty() || node.scale.size() == 3) ||
            !(node.rotation.empty() || node.rotation.size() == 4) || !(node.matrix.empty() || node.matrix.size() == 16))
            return at("node", i) + " has a malformed transform";
        for (int child : node.children) {
            if (!in_range(child, n)) return at("node", i) + " names a missing child";
            // Fails on the second mention of a child, also when one node lists it twice. A node
            // naming itself has one parent and is left to the cycle test.
            if (++parents[static_cast<size_t>(child)] > 1) return at("node", static_cast<size_t>(child)) + " has two parents";
        }
    }
    // With one parent at most, every node that no walk from the roots reaches sits on a cycle.
    std::vector<char> seen(n, 0);
    // An explicit stack keeps a long chain of nodes off the call stack. A node is pushed at most
    // once, as a root or by its one parent, so the loop ends. If nodes 2 and 3 name each other,
    // neither is a root, so both stay unseen and the scan at the end fails.
    std::vector<size_t> stack;
    for (size_t i = 0; i < n; ++i) {
        if (parents[i] == 0) stack.push_back(i);
    }
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        seen[i] = 1;
        for (int child : model.nodes[i].children) stack.push_back(static_cast<size_t>(child));
    }
    for (size_t i = 0; i < n; ++i) {
        if (!seen[i]) return at("node", i) + " lies on a cycle";
    }
    return {};
}

std::string animation_error(const tinygltf::Model& model, size_t a) {
    const tinygltf::Animation& anim = model.animations[a];
    for (const tinygltf::AnimationSampler& s : anim.samplers) {
        if (!in_range(s.input, model.accessors.size()) || !in_range(s.output, model.accessors.size()))
            return at("animation", a) + " has a sampler without accessors";
    }
    for (const tinygltf::AnimationChannel& c : anim.channels) {
        // The sampler index counts within this animation, and a channel may do without a target
        // node.
        if (!in_range(c.sampler, anim.samplers.size())) return at("animation", a) + " names a missing sampler";
        if (!optional_in_range(c.target_node, model.nodes.size())) return at("animation", a) + " targets a missing node";
    }
    return {};
}

}  // namespace

size_t gltf_element_size(int componentType, int type) {
    const int32_t c = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(componentType));
    const int32_t n = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type));
    // tinygltf returns a negative size for values it does not know; the 0 makes accessor_error
    // refuse the accessor.
    if (c <= 0 || n <= 0) return 0;
    // Matrix columns start on 4-byte boundaries.
    if (type == TINYGLTF_TYPE_MAT2 && c == 1) return 8;
    // Three columns of 3 bytes are padded to 4 each, which gives 12 instead of 9; with 2-byte
    // components a column grows from 6 to 8 and the total is 24 instead of 18.
    if (type == TINYGLTF_TYPE_MAT3 && c == 1) return 12;
    if (type == TINYGLTF_TYPE_MAT3 && c == 2) return 24;
    return static_cast<size_t>(c) * static_cast<size_t>(n);
}

GltfAccessorView gltf_accessor_view(const tinygltf::Model& model, int accessor) {
    GltfAccessorView v;
    if (!in_range(accessor, model.accessors.size())) return v;
    const tinygltf::Accessor& acc = model.accessors[static_cast<size_t>(accessor)];
    if (!in_range(acc.bufferView, model.bufferViews.size())) return v;
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(acc.bufferView)];
    if (!in_range(view.buffer, model.buffers.size())) return v;
    v.element_size = gltf_element_size(acc.componentType, acc.type);
    v.stride = view.byteStride ? view.byteStride : v.element_size;
    // Points into the model's own buffer without owning it, so the view must not outlive the model
    // or a change to that buffer.
    v.data = model.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset + acc.byteOffset;
    v.count = acc.count;
    v.component_type = acc.componentType;
    v.type = acc.type;
    v.normalized = acc.normalized;
    return v;
}

std::string gltf_validation_error(const tinygltf::Model& model) {
    for (size_t v = 0; v < model.bufferViews.size(); ++v) {
        std::string e = view_error(model, v);
        if (!e.empty()) return e;
    }
    for (size_t a = 0; a < model.accessors.size(); ++a) {
        std::string e = accessor_error(model, a);
        if (!e.empty()) return e;
    }
    for (size_t i = 0; i < model.images.size(); ++i) {
        const tinygltf::Image& image = model.images[i];
        if (image.bufferView != -1 && !in_range(image.bufferView, model.bufferViews.size()))
            return at("image", i) + " names a missing buffer view";
    }
    for (size_t t = 0; t < model.textures.size(); ++t) {
        if (!optional_in_range(model.textures[t].source, model.images.size()) ||
            !optional_in_range(model.textures[t].sampler, model.samplers.size()))
            return at("texture", t) + " names a missing image or sampler";
    }
    for (size_t m = 0; m < model.materials.size(); ++m) {
        std::string e = material_error(model, m);
        if (!e.empty()) return e;
    }
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        for (size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
            std::string e = primitive_error(model, m, p);
            if (!e.empty()) return e;
        }
    }
    if (std::string e = node_graph_error(model); !e.empty()) return e;
    for (size_t s = 0; s < model.skins.size(); ++s) {
        const tinygltf::Skin& skin = model.skins[s];
        // Joints are required references, so -1 fails here, while the inverse bind matrices and
        // the skeleton root may be absent.
        for (int joint : skin.joints) {
            if (!in_range(joint, model.nodes.size())) return at("skin", s) + " names a missing joint";
        }
        if (!optional_in_range(skin.inverseBindMatrices, model.accessors.size()) ||
            !optional_in_range(skin.skeleton, model.nodes.size()))
            return at("skin", s) + " names a missing accessor or skeleton";
    }
    for (size_t a = 0; a < model.animations.size(); ++a) {
        std::string e = animation_error(model, a);
        if (!e.empty()) return e;
    }
    for (size_t s = 0; s < model.scenes.size(); ++s) {
        for (int node : model.scenes[s].nodes) {
            if (!in_range(node, model.nodes.size())) return at("scene", s) + " names a missing node";
        }
    }
    return {};
}

std::string glb_chunk_error(const uint8_t* bytes, size_t size) {
    // Text glTF and input below 4 bytes are not GLB and yield no error here.
    if (size < 4 || std::memcmp(bytes, "glTF", 4) != 0) return {};
    if (size < 12) return "the GLB header is cut short";
    uint32_t length;
    // The header is 12 bytes: magic, version and total length, each 4, so the length sits at byte
    // 8.
    std::memcpy(&length, bytes + 8, 4);
    if (length > size) return "the GLB length exceeds the file";
    size_t offset = 12;
    int chunks = 0;
    while (offset < length) {
        // offset stays at or below length throughout, so the subtractions cannot wrap. With length
        // 40 the first chunk header is at 12 and its data starts at 20; a chunk of 20 bytes ends
        // at 40 and the loop stops with one chunk.
        if (length - offset < 8) return "a GLB chunk header lies outside the file";
        uint32_t chunkLength;
        std::memcpy(&chunkLength, bytes + offset, 4);
        // Steps over the chunk's length and type; the type is not examined.
        offset += 8;
        if (chunkLength > length - offset) return "a GLB chunk lies outside the file";
        offset += chunkLength;
        ++chunks;
    }
    // Reached with a declared length of 12 or less, when the loop has not run.
    if (chunks == 0) return "the GLB file has no chunks";
    return {};
}

}  // namespace Mirn
