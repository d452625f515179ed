// The full-screen triangle of a cube flattening: frag_pos spans -1..1 over the picture, y
// downwards (frag_pos.y = -1 at the top edge, vertex y = +1), letterboxed by the aspect of the
// picture (imageSize) within the target (screenSize), scaled and offset.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform vec2 offset;
uniform float scale;
uniform vec2 imageSize;
uniform vec2 screenSize;

out vec2 frag_pos;
out vec2 uv;

void main() {
    float k = (screenSize.y / screenSize.x) * (imageSize.x / imageSize.y);
    frag_pos = vec2(scale * position.x - 2.0 * offset.x, -scale * k * position.y - k * 2.0 * offset.y);
    uv = tex_coord;
    gl_Position = vec4(position.xy, 0.5, 1.0);
}
