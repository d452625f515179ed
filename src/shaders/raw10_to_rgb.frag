// RAW10 Bayer: a Red texture of the packed bytes (5w/4 x h: four 10-bit samples in five bytes,
// little-endian). Demosaiced in integers at 16 times the sample scale (0..16383), then tone
// mapped: RANGE_REPEAT (a triangle wave of period 2 x range), EXTENDED_REINHART, or else the
// look-up table `lut` (one row, or rows red, green, blue with LUT_RGB).
uniform sampler2D tex;
uniform ivec2 out_size;
out vec4 frag_color;

#define SAMPLE_T int
#define SAMPLE_T_VEC3 ivec3
int packed_byte(int x, int y) {
    return int(texelFetch(tex, ivec2(min(x, textureSize(tex, 0).x - 1), y), 0).r * 255.0 + 0.5);
}
int site_sample(ivec2 p) {
    ivec2 q = clamp(p, ivec2(0), out_size - 1);
    int bit = 10 * (q.x & 3);
    int at = 5 * (q.x >> 2) + bit / 8;
    int two = packed_byte(at, q.y) | (packed_byte(at + 1, q.y) << 8);
    return (two >> (bit % 8)) & 1023;
}
#include "bayer_demosaic.glsl"

#if defined(RANGE_REPEAT)
uniform int range;
#elif defined(EXTENDED_REINHART)
uniform float max_white_luminance_sqr;
#else
uniform sampler2D lut;
#endif

void main() {
    ivec3 t = clamp(demosaic(ivec2(gl_FragCoord.xy)), ivec3(0), ivec3(16383));
    vec3 c;
#if defined(RANGE_REPEAT)
    int r = max(range, 1);  // a zero range would divide by zero
    ivec3 s = t / r;
    ivec3 up = t - s * r;
    ivec3 down = (s + 1) * r - t;
    c = vec3(mix(down, up, equal(s & 1, ivec3(0)))) / float(r);
#elif defined(EXTENDED_REINHART)
    c = vec3(t) / 16384.0;
    float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
    // Black stays black: L' / L has no value at L = 0.
    c *= l > 0.0 ? (1.0 + l / max(max_white_luminance_sqr, 1e-12)) / (1.0 + l) : 0.0;
#elif defined(LUT_RGB)
    c = vec3(texelFetch(lut, ivec2(t.r, 0), 0).r, texelFetch(lut, ivec2(t.g, 1), 0).r, texelFetch(lut, ivec2(t.b, 2), 0).r);
#else
    c = vec3(texelFetch(lut, ivec2(t.r, 0), 0).r, texelFetch(lut, ivec2(t.g, 0), 0).r, texelFetch(lut, ivec2(t.b, 0), 0).r);
#endif
    frag_color = vec4(c, 1.0);
}
