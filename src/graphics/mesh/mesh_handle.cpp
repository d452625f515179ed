/*
 * Owns one vertex buffer per attribute and draws them through one vertex array. The base
 * constructor creates and fills the buffers; setupAttributes() must then run before the first
 * draw, which Mesh's constructor sees to; the public draw calls forward to virtual ones that take
 * the vertex array. Layouts differ in the component list they pass to the base, and only the line
 * layout replaces the draw calls. mesh_layout_error() holds the counting rule, shared by the
 * constructors' assertions and by code that checks arrays beforehand.
 */
#include "graphics/mesh/mesh_handle.h"

#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {

MeshHandleBase::MeshHandleBase(std::initializer_list<int32_t> components, std::initializer_list<FloatSlice> arrays,
                               MeshPrimitive primitive)
    : primitive_(primitive) {
    MIRN_ASSERT(components.size() == arrays.size());
    attributes_.reserve(components.size());
    for (int32_t k : components) attributes_.push_back({Vbo(), k});
    // The first array must be the positions. The division drops a partial vertex: 10 floats give 3
    // vertices.
    vertexCount_ = arrays.begin()->len / 3;
    size_t i = 0;
    for (const FloatSlice& array : arrays) attributes_[i++].vbo.uploadStatic(array.data, array.len);
}

MeshHandleBase::~MeshHandleBase() {
    // Reverse order of creation: last buffer first, vertex array at the end.
    for (auto it = attributes_.rbegin(); it != attributes_.rend(); ++it) it->vbo.destroy();
    vao_.destroy();
}

std::vector<uint32_t> MeshHandleBase::bufferIds() const {
    std::vector<uint32_t> ids;
    for (const Attribute& a : attributes_) ids.push_back(a.vbo.id());
    return ids;
}

void MeshHandleBase::setupAttributes(Vao& vao) {
    uint32_t index = 0;
    // The place in the list is the attribute index, so reordering a component list changes what a
    // shader reads at each index. 4 * components is the size in bytes of one tightly packed
    // vertex: 12 for positions, 8 for texture coordinates.
    for (const Attribute& a : attributes_) vao.addFloatAttribute(a.vbo, index++, a.components, 0, 4 * a.components);
}

void MeshHandleBase::draw(Vao& vao) {
    vao.bind();
    switch (primitive_) {
    case MeshPrimitive::Triangles: draw_triangles(vao, vertexCount_); break;
    case MeshPrimitive::TriangleStrip: draw_triangle_strip(vao, vertexCount_); break;
    default: dump_core_and_abort("Illegal enum value");
    }
    vao.unbind();
}

void MeshHandleBase::drawInstanced(Vao& vao, int32_t instances) {
    vao.bind();
    switch (primitive_) {
    case MeshPrimitive::Triangles: draw_triangles_instanced(vao, vertexCount_, instances); break;
    case MeshPrimitive::TriangleStrip: draw_triangle_strip_instanced(vao, vertexCount_, instances); break;
    default: dump_core_and_abort("Illegal enum value");
    }
    vao.unbind();
}

// The primitive passed here is never read, as both draw overrides use line calls.
MeshHandleLines::MeshHandleLines(FloatSlice positions) : MeshHandleBase({3}, {positions}, MeshPrimitive::Triangles) {}

void MeshHandleLines::draw(Vao& vao) {
    vao.bind();
    draw_lines(vao, vertexCount_);
    vao.unbind();
}

void MeshHandleLines::drawInstanced(Vao& vao, int32_t instances) {
    vao.bind();
    draw_lines_instanced(vao, vertexCount_, instances);
    vao.unbind();
}

MeshHandleVert::MeshHandleVert(FloatSlice positions, MeshPrimitive primitive)
    : MeshHandleBase({3}, {positions}, primitive) {}

MeshHandleVertTex::MeshHandleVertTex(FloatSlice positions, FloatSlice texCoords, MeshPrimitive primitive)
    : MeshHandleBase({3, 2}, {positions, texCoords}, primitive) {
    // In the factory, embedded and generated arrays reach this without going through
    // outside_error().
    MIRN_ASSERT(mesh_layout_error(positions, &texCoords, nullptr, nullptr, nullptr, nullptr).empty());
}

MeshHandleVertTexNormTang::MeshHandleVertTexNormTang(FloatSlice positions, FloatSlice texCoords, FloatSlice normals,
                                                     FloatSlice tangents, MeshPrimitive primitive)
    : MeshHandleBase({3, 2, 3, 4}, {positions, texCoords, normals, tangents}, primitive) {
    MIRN_ASSERT(mesh_layout_error(positions, &texCoords, &normals, &tangents, nullptr, nullptr).empty());
}

MeshHandleVertTexNormTangJointsWeights::MeshHandleVertTexNormTangJointsWeights(
    FloatSlice positions, FloatSlice texCoords, FloatSlice normals, FloatSlice tangents, FloatSlice joints,
    FloatSlice weights, MeshPrimitive primitive)
    : MeshHandleBase({3, 2, 3, 4, 4, 4}, {positions, texCoords, normals, tangents, joints, weights}, primitive) {
    MIRN_ASSERT(mesh_layout_error(positions, &texCoords, &normals, &tangents, &joints, &weights).empty());
}

std::string mesh_layout_error(FloatSlice positions, const FloatSlice* texCoords, const FloatSlice* normals,
                              const FloatSlice* tangents, const FloatSlice* joints, const FloatSlice* weights) {
    const int32_t vertices = positions.len / 3;
    struct Check {
        const char* what;
        const FloatSlice* slice;
        int32_t per;
    };
    for (const Check& c : {Check{"texture coordinate", texCoords, 2}, Check{"tangent", tangents, 4},
                           Check{"joint index", joints, 4}, Check{"joint weight", weights, 4}}) {
        // Truncation leaves room for a remainder: with 9 position floats, 6 or 7 texture floats
        // pass and 8 fail.
        if (c.slice && c.slice->len / c.per != vertices)
            return format_string("%d %s floats for %d vertices", c.slice->len, c.what, vertices);
    }
    // Both have three floats per vertex, so the lengths are compared directly, without truncation.
    if (normals && normals->len != positions.len)
        return format_string("%d normal floats for %d position floats", normals->len, positions.len);
    return {};
}

}  // namespace Mirn
