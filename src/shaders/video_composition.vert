// One source of a video composition: the full-render triangle covers the source's viewport and the
// texture coordinate follows from the position, so the whole source picture fills its rectangle.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

out vec2 uv;

void main() {
    uv = position.xy * 0.5 + 0.5;
    gl_Position = vec4(position, 1.0);
}
