/*
 * Creates, fills and deletes GL buffers and vertex arrays by name, and issues the draw calls that
 * read them. A caller fills a buffer, ties it to attributes of a vertex array, binds that array
 * and then calls one of the draw functions. These ignore their array argument and draw from
 * whatever is bound at that moment. They all end in two helpers that run gl_before_draw()
 * immediately before the GL call, so a new draw function has to use them as well.
 */
#include "graphics/gl/vertex_array.h"

#include <glad/gl.h>

#include "graphics/gl/deferred_background.h"
#include "utils/mirn_assert.h"

namespace Mirn {

Vbo::Vbo() {
    glCreateBuffers(1, &id_);
    if (id_ == 0) dump_core_and_abort("Unable to generate vertex buffer object");
}

// id_ keeps the old number after the delete, so the object and its copies must not be used again:
// GL may hand the same name to a new buffer.
void Vbo::destroy() { glDeleteBuffers(1, &id_); }

void Vbo::uploadStaticBytes(const void* data, int32_t count) {
    if (count == 0) return;
    // The count is widened before the multiplication takes place in 64 bits: 600,000,000 elements
    // are 2,400,000,000 bytes, more than an int32_t holds.
    glNamedBufferData(id_, 4 * static_cast<GLsizeiptr>(count), data, GL_STATIC_DRAW);
}

void Vbo::uploadStatic(const float* data, int32_t count) { uploadStaticBytes(data, count); }
void Vbo::uploadStatic(const uint32_t* data, int32_t count) { uploadStaticBytes(data, count); }

void Vbo::upload(const float* data, int32_t count) {
    // Each call specifies a new store, so the size may change from call to call, unlike update(),
    // which writes into the existing store from offset 0.
    glNamedBufferData(id_, 4 * static_cast<GLsizeiptr>(count), data, GL_STREAM_DRAW);
}

void Vbo::update(const float* data, int32_t count) {
    glNamedBufferSubData(id_, 0, 4 * static_cast<GLsizeiptr>(count), data);
}

Vao::Vao() {
    glCreateVertexArrays(1, &id_);
    if (id_ == 0) dump_core_and_abort("Unable to generate vertex array object");
}

void Vao::destroy() { glDeleteVertexArrays(1, &id_); }
void Vao::bind() const { glBindVertexArray(id_); }
void Vao::unbind() const { glBindVertexArray(0); }

void Vao::addFloatAttribute(uint32_t buffer, uint32_t index, int32_t components, uint32_t relativeOffset,
                            int32_t stride) {
    glEnableVertexArrayAttrib(id_, index);
    glVertexArrayAttribBinding(id_, index, index);
    glVertexArrayAttribFormat(id_, index, components, GL_FLOAT, GL_FALSE, relativeOffset);
    // The binding itself starts at byte 0, so relativeOffset alone places the attribute within a
    // vertex. For three position floats followed by two uv floats the stride is 20, with offsets 0
    // and 12.
    glVertexArrayVertexBuffer(id_, index, buffer, 0, stride);
}

namespace {

void set_line_state() {
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(0.5f);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

// Every draw of the program goes through these two: a background held back behind the scene
// sees each one first.
void draw_arrays(GLenum mode, int32_t first, int32_t count) {
    gl_before_draw();
    glDrawArrays(mode, first, count);
}

void draw_arrays_instanced(GLenum mode, int32_t count, int32_t instances) {
    gl_before_draw();
    glDrawArraysInstanced(mode, 0, count, instances);
}

}  // namespace

void draw_triangles(const Vao&, int32_t count) { draw_arrays(GL_TRIANGLES, 0, count); }
void draw_triangles_instanced(const Vao&, int32_t count, int32_t instances) {
    draw_arrays_instanced(GL_TRIANGLES, count, instances);
}
// GL takes a count, not an end: the range [6, 18) becomes 12 vertices starting at 6.
void draw_triangles_range(const Vao&, int32_t first, int32_t end) { draw_arrays(GL_TRIANGLES, first, end - first); }

void draw_triangle_strip(const Vao&, int32_t count) { draw_arrays(GL_TRIANGLE_STRIP, 0, count); }
void draw_triangle_strip_instanced(const Vao&, int32_t count, int32_t instances) {
    draw_arrays_instanced(GL_TRIANGLE_STRIP, count, instances);
}
void draw_triangle_strip_range(const Vao&, int32_t first, int32_t end) {
    draw_arrays(GL_TRIANGLE_STRIP, first, end - first);
}

void draw_lines(const Vao&, int32_t count) {
    set_line_state();
    draw_arrays(GL_LINES, 0, count);
}
void draw_lines_instanced(const Vao&, int32_t count, int32_t instances) {
    set_line_state();
    draw_arrays_instanced(GL_LINES, count, instances);
}
void draw_lines_range(const Vao&, int32_t first, int32_t end) {
    set_line_state();
    draw_arrays(GL_LINES, first, end - first);
}

void draw_points(const Vao&, int32_t count) { draw_arrays(GL_POINTS, 0, count); }
void draw_points_instanced(const Vao&, int32_t count, int32_t instances) {
    draw_arrays_instanced(GL_POINTS, count, instances);
}
void draw_points_range(const Vao&, int32_t first, int32_t end) { draw_arrays(GL_POINTS, first, end - first); }

}  // namespace Mirn
