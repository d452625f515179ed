// Full-screen quad whose texture coordinate runs top-down: a rendered image (bottom row first in
// OpenGL) comes out top row first.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

out vec2 uv;

void main() {
    uv = vec2(tex_coord.x, 1.0 - tex_coord.y);
    gl_Position = vec4(position, 1.0);
}
