// Depth solver passes: the screen-filling triangle, with the map coordinate of each fragment
// (u, v in 0..1 over the target).
layout(location = 0) in vec3 vertex_pos;

out vec2 frag_uv;

void main() {
    frag_uv = vertex_pos.xy / 2.0 + 0.5;
    gl_Position = vec4(vertex_pos.xy, 0.0, 1.0);
}
