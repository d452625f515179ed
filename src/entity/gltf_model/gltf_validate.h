#pragma once
// Checks of a parsed glTF 2.0 document before any of its data is read: every reference lies in
// its array, every accessor inside its buffer view and every view inside its buffer (offsets,
// strides and counts computed without overflow), index values address existing vertices, the
// attributes of a primitive have equal counts, sparse indices stay below their accessor's count,
// image views exist, the node graph is a forest (one parent at most, no cycles), and a GLB
// container's chunks lie inside the file. The parser library checks few of these itself, and
// everything that later reads accessor bytes relies on them.
//
// Also the one place that turns an accessor into a byte view (gltf_accessor_view), so that every
// reader walks the bytes the validation checked. No state; any thread.

#include <cstddef>
#include <cstdint>
#include <string>


namespace tinygltf {
class Model;
}

namespace Mirn {

// The first problem found, or "" when the document may be read.
std::string gltf_validation_error(const tinygltf::Model& model);

// The first problem of a GLB container's header and chunk table, or "" (also for bytes that do
// not start with the GLB magic).
std::string glb_chunk_error(const uint8_t* bytes, size_t size);

// The bytes of one accessor of a validated document: element i starts at data + i * stride and
// is element_size bytes long. Empty (data null, count 0) for an accessor index out of range or
// without a buffer view.
struct GltfAccessorView {
    const uint8_t* data = nullptr;
    size_t stride = 0;
    size_t count = 0;
    size_t element_size = 0;
    int component_type = 0;  // a TINYGLTF_COMPONENT_TYPE_ value
    int type = 0;            // a TINYGLTF_TYPE_ value
    bool normalized = false;
};
GltfAccessorView gltf_accessor_view(const tinygltf::Model& model, int accessor);

// Bytes of one element: component size times components, with the column padding of 1- and
// 2-byte matrices; 0 for an unknown component type or type.
size_t gltf_element_size(int componentType, int type);

}  // namespace Mirn
