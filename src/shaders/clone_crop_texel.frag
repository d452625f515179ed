// A rectangle of texels cut out of a packed picture and stretched over the target (the vertex
// stage is clone_crop's). The rectangle is given in whole texels, so no texel outside it bleeds
// in at the borders as filtered sampling would: the four neighbours of the sample point are
// fetched, each kept inside the rectangle (and inside the texture, whatever the rectangle says),
// and mixed bilinearly. With an edge blend width the result fades out towards the rectangle's
// border over that many texels and comes out with pre-multiplied alpha, for blending a detail
// over a base picture with one / one-minus-source-alpha.
in vec2 uv;

uniform sampler2D src_tex;
uniform ivec4 crop;  // y0, y1, x0, x1 in texels of src_tex (x1, y1 exclusive)
uniform float edge_blend_width;

out vec4 frag_color;

vec4 fetch(ivec2 texel, ivec2 lo, ivec2 hi, ivec2 last) {
    return texelFetch(src_tex, clamp(clamp(texel, lo, hi), ivec2(0), last), 0);
}

void main() {
    ivec2 lo = ivec2(crop.z, crop.x);
    ivec2 hi = ivec2(crop.w, crop.y) - 1;
    ivec2 last = textureSize(src_tex, 0) - 1;
    // q runs over the rectangle in texel space; texel centres lie at half texels.
    vec2 q = uv * vec2(crop.w - crop.z, crop.y - crop.x) + vec2(crop.z, crop.x);
    vec2 p = q - 0.5;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    ivec2 t = ivec2(cell);
    vec4 top = mix(fetch(t, lo, hi, last), fetch(t + ivec2(1, 0), lo, hi, last), f.x);
    vec4 bottom = mix(fetch(t + ivec2(0, 1), lo, hi, last), fetch(t + ivec2(1, 1), lo, hi, last), f.x);
    vec3 rgb = mix(top, bottom, f.y).rgb;
    float a = 1.0;
    if (edge_blend_width > 0.0) {
        float d = min(min(q.x - float(crop.z), float(crop.w) - q.x), min(q.y - float(crop.x), float(crop.y) - q.y));
        a = clamp(d / edge_blend_width, 0.0, 1.0);
    }
    frag_color = vec4(rgb * a, a);
}
