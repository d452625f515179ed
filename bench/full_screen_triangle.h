#pragma once
// The vertex shader of a plain full-screen pass: one triangle from gl_VertexID (three vertices,
// no buffers, any vertex array bound) that covers the viewport, with uv from (0, 0) at its lower
// left to (1, 1) at its upper right.

namespace Mirn::BenchUtil {

inline constexpr const char* kFullScreenTriangleVertex = R"(#version 450
out vec2 uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
})";

}  // namespace Mirn::BenchUtil
