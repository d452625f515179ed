// v210: an RGBA8UI texture with one little-endian 32-bit word per texel; four words hold six
// pixels of 10-bit Cb Y Cr (Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5, low bits first).
#include "ycbcr.glsl"
uniform usampler2D tex;
uniform int color_format;

out vec4 frag_color;

uint word_at(int x, int y) {
    uvec4 b = texelFetch(tex, ivec2(x, y), 0);
    return b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
}

float field(uint w, int slot) { return float((w >> (10 * slot)) & 1023u) / 1023.0; }

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int base = 4 * (p.x / 6);
    uint w0 = word_at(base, p.y);
    uint w1 = word_at(base + 1, p.y);
    uint w2 = word_at(base + 2, p.y);
    uint w3 = word_at(base + 3, p.y);
    int i = p.x % 6;
    float y, cb, cr;
    if (i < 2) {
        y = i == 0 ? field(w0, 1) : field(w1, 0);
        cb = field(w0, 0);
        cr = field(w0, 2);
    } else if (i < 4) {
        y = i == 2 ? field(w1, 2) : field(w2, 1);
        cb = field(w1, 1);
        cr = field(w2, 0);
    } else {
        y = i == 4 ? field(w3, 0) : field(w3, 2);
        cb = field(w2, 2);
        cr = field(w3, 1);
    }
    frag_color = vec4(ycbcr_to_rgb(y, cb, cr, color_format), 1.0);
}
