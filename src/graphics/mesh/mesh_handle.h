#pragma once
// Mesh handles: the GPU side of one drawable piece of geometry. A vertex array, one tightly
// packed float vertex buffer per attribute (attribute i at binding point i), a vertex count and
// a primitive. Never indexed: every triangle or line lists its own vertices. Five layouts:
//
//   MeshHandleLines                         0 position (3)                                  lines
//   MeshHandleVert                          0 position (3)                                  by primitive
//   MeshHandleVertTex                       0 position, 1 texture coordinate (2)            by primitive
//   MeshHandleVertTexNormTang               0-1 as above, 2 normal (3), 3 tangent (4)       by primitive
//   MeshHandleVertTexNormTangJointsWeights  0-3 as above, 4 joint indices (4), 5 weights (4)
//
// The arrays are copied to the GPU in the constructor; the handle keeps no pointer to them.
// Counts that do not describe the same vertices are a broken invariant here (fatal assertion):
// code that takes geometry from outside (files, plug-ins) checks it with mesh_layout_error()
// first and refuses it with an error instead.
//
// Render thread only (its GL context owns the vertex arrays). Held by std::shared_ptr; never
// copied or moved.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/gl/vertex_array.h"
#include "utils/slice.h"

namespace Mirn {

enum class MeshPrimitive : int32_t { Triangles = 0, TriangleStrip = 1, Count = 2 };

using FloatSlice = Slice<const float>;

// The whole of `v`, which must outlive the slice.
inline FloatSlice slice_of(const std::vector<float>& v) { return {v.data(), static_cast<int32_t>(v.size())}; }

class MeshHandleBase {
public:
    MeshHandleBase(const MeshHandleBase&) = delete;
    MeshHandleBase& operator=(const MeshHandleBase&) = delete;
    virtual ~MeshHandleBase();

    // Describes the attributes to the vertex array; harmless to repeat.
    void setupAttributes() { setupAttributes(vao_); }
    // Binds the vertex array, draws, unbinds. Line layouts leave line smoothing on.
    void draw() { draw(vao_); }
    void drawInstanced(int32_t instances) { drawInstanced(vao_, instances); }

    int32_t vertexCount() const { return vertexCount_; }
    // Buffer names in attribute order (for tests and debugging views).
    std::vector<uint32_t> bufferIds() const;

protected:
    struct Attribute {
        Vbo vbo;
        int32_t components;
    };

    // Creates the vertex array, then one buffer per attribute, then uploads each array (an
    // empty one is not uploaded). Vertex count = position floats / 3.
    MeshHandleBase(std::initializer_list<int32_t> components, std::initializer_list<FloatSlice> arrays,
                   MeshPrimitive primitive);

    virtual void setupAttributes(Vao& vao);
    virtual void draw(Vao& vao);
    virtual void drawInstanced(Vao& vao, int32_t instances);

    Vao vao_;
    std::vector<Attribute> attributes_;
    int32_t vertexCount_ = 0;
    MeshPrimitive primitive_ = MeshPrimitive::Triangles;
};

class MeshHandleLines final : public MeshHandleBase {
public:
    explicit MeshHandleLines(FloatSlice positions);

private:
    void draw(Vao& vao) override;
    void drawInstanced(Vao& vao, int32_t instances) override;
};

class MeshHandleVert final : public MeshHandleBase {
public:
    MeshHandleVert(FloatSlice positions, MeshPrimitive primitive);
};

class MeshHandleVertTex final : public MeshHandleBase {
public:
    MeshHandleVertTex(FloatSlice positions, FloatSlice texCoords, MeshPrimitive primitive);
};

class MeshHandleVertTexNormTang final : public MeshHandleBase {
public:
    MeshHandleVertTexNormTang(FloatSlice positions, FloatSlice texCoords, FloatSlice normals, FloatSlice tangents,
                              MeshPrimitive primitive);
};

class MeshHandleVertTexNormTangJointsWeights final : public MeshHandleBase {
public:
    MeshHandleVertTexNormTangJointsWeights(FloatSlice positions, FloatSlice texCoords, FloatSlice normals,
                                           FloatSlice tangents, FloatSlice joints, FloatSlice weights,
                                           MeshPrimitive primitive);
};

// Empty when the arrays describe the same vertices as the positions (P / 3 vertices, divisions
// truncating: texture coordinates / 2, tangents / 4, joints / 4, weights / 4, and exactly P
// normal floats); otherwise what does not match. Pass nullptr for attributes the layout lacks.
std::string mesh_layout_error(FloatSlice positions, const FloatSlice* texCoords, const FloatSlice* normals,
                              const FloatSlice* tangents, const FloatSlice* joints, const FloatSlice* weights);

}  // namespace Mirn
