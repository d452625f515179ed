// The clone's crop for unsigned integer pictures (picture ids): as clone_crop, but texel for
// texel without filtering, since ids cannot be blended.
in vec2 uv;

uniform usampler2D src_tex;
uniform vec4 crop;  // up, down, left, right

out uvec4 frag_color;

void main() {
    vec2 p = vec2(crop.z + uv.x * (1.0 - crop.z - crop.w), crop.x + uv.y * (1.0 - crop.x - crop.y));
    ivec2 size = textureSize(src_tex, 0);
    ivec2 texel = clamp(ivec2(p * vec2(size)), ivec2(0), size - 1);
    frag_color = texelFetch(src_tex, texel, 0);
}
