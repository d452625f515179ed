// Immediate drawing: vertices of a draw list, placed by the command's model matrix and the
// view-projection of its coordinate space (world, view or pixel space).
layout(location = 0) in vec3 vertex_pos;
layout(location = 1) in vec2 vertex_uv;
layout(location = 2) in vec4 vertex_color;

uniform mat4 vp;
uniform mat4 m;

out vec2 fragment_uv;
out vec4 fragment_color;

void main() {
    fragment_uv = vertex_uv;
    fragment_color = vertex_color;
    gl_Position = vp * m * vec4(vertex_pos, 1.0);
}
