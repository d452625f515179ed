// The clone's crop: the part of the source left by `crop` (fractions cut away at the up, down,
// left and right edges of the source) stretched over the whole target. "Up" is the side of
// texture coordinate 0, where the transfers keep a picture's first row.
in vec2 uv;

uniform sampler2D src_tex;
uniform vec4 crop;  // up, down, left, right

out vec4 frag_color;

void main() {
    vec2 p = vec2(crop.z + uv.x * (1.0 - crop.z - crop.w), crop.x + uv.y * (1.0 - crop.x - crop.y));
    frag_color = texture(src_tex, p);
}
