#pragma once
// Vertex buffers of 32-bit values, vertex arrays with float attributes (OpenGL 4.5 direct
// state access) and the draw calls on a bound vertex array. Thin owners: nothing is deleted on
// destruction, owners call destroy(). Needs a current OpenGL context; a Vao belongs to the
// context that made it (vertex arrays are not shared between contexts).

#include <cstdint>

namespace Mirn {

class Vbo {
public:
    // glCreateBuffers; no name ends the program with "Unable to generate vertex buffer object".
    Vbo();
    void destroy();
    uint32_t id() const { return id_; }

    // Counts are 32-bit elements (4 bytes each). An empty static upload leaves the buffer
    // without storage; upload() always gives it a store, also a zero-byte one.
    void uploadStatic(const float* data, int32_t count);
    void uploadStatic(const uint32_t* data, int32_t count);
    void upload(const float* data, int32_t count);
    // The buffer must already hold at least 4 * count bytes.
    void update(const float* data, int32_t count);

private:
    void uploadStaticBytes(const void* data, int32_t count);
    uint32_t id_ = 0;
};

class Vao {
public:
    // glCreateVertexArrays; no name ends the program with "Unable to generate vertex array object".
    Vao();
    void destroy();
    void bind() const;
    void unbind() const;
    uint32_t id() const { return id_; }

    // Attribute `index` reads `components` floats from its own binding point (also `index`),
    // at `relativeOffset` bytes into each vertex of `stride` bytes. Interleaved layouts bind
    // the same buffer at several binding points.
    void addFloatAttribute(uint32_t buffer, uint32_t index, int32_t components, uint32_t relativeOffset,
                           int32_t stride);
    void addFloatAttribute(const Vbo& buffer, uint32_t index, int32_t components, uint32_t relativeOffset,
                           int32_t stride) {
        addFloatAttribute(buffer.id(), index, components, relativeOffset, stride);
    }

private:
    uint32_t id_ = 0;
};

// Draw calls on a vertex array the caller has bound (the argument documents which). Range
// forms draw [first, end). The line forms switch line smoothing on, with width 0.5 and the
// nicest hint, and leave that state set.
void draw_triangles(const Vao& vao, int32_t count);
void draw_triangles_instanced(const Vao& vao, int32_t count, int32_t instances);
void draw_triangles_range(const Vao& vao, int32_t first, int32_t end);
void draw_triangle_strip(const Vao& vao, int32_t count);
void draw_triangle_strip_instanced(const Vao& vao, int32_t count, int32_t instances);
void draw_triangle_strip_range(const Vao& vao, int32_t first, int32_t end);
void draw_lines(const Vao& vao, int32_t count);
void draw_lines_instanced(const Vao& vao, int32_t count, int32_t instances);
void draw_lines_range(const Vao& vao, int32_t first, int32_t end);
void draw_points(const Vao& vao, int32_t count);
void draw_points_instanced(const Vao& vao, int32_t count, int32_t instances);
void draw_points_range(const Vao& vao, int32_t first, int32_t end);

}  // namespace Mirn
