// v210 read-back into an RGBA8UI target: texel x of a row covers group x / 4 of six input
// pixels (top row first), chroma averaged over the pairs (0, 1), (2, 3), (4, 5), each value
// truncated to 10 bits. Texels 0..3 of a group hold Cb01 Y0 Cr01 | Y1 Cb23 Y2 | Cr23 Y3 Cb45 |
// Y4 Cr45 Y5 as little-endian words, first value in bits 0-9. Padding columns past the image
// repeat its last pixel.
#include "rgb_to_ycbcr.glsl"
uniform sampler2D tex;
uniform int color_format;
out uvec4 frag_color;

uvec3 ycc10(vec3 ycc) { return uvec3(ycc * 1023.0); }

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    int row = size.y - 1 - p.y;
    int first = (p.x / 4) * 6;
    vec3 ycc[6];
    for (int i = 0; i < 6; ++i) {
        ycc[i] = rgb_to_ycbcr(texelFetch(tex, ivec2(min(first + i, size.x - 1), row), 0).rgb, color_format);
    }
    uint values[12];
    for (int pair = 0; pair < 3; ++pair) {
        uvec3 a = ycc10(ycc[2 * pair]);
        uvec3 b = ycc10(ycc[2 * pair + 1]);
        uvec3 c = ycc10((ycc[2 * pair] + ycc[2 * pair + 1]) * 0.5);
        values[4 * pair + 0] = c.y;  // Cb
        values[4 * pair + 1] = a.x;  // Y even
        values[4 * pair + 2] = c.z;  // Cr
        values[4 * pair + 3] = b.x;  // Y odd
    }
    // The stream Cb01 Y0 Cr01 Y1 Cb23 Y2 Cr23 Y3 Cb45 Y4 Cr45 Y5, three values per word.
    int at = 3 * (p.x % 4);
    uint word = values[at] | (values[at + 1] << 10) | (values[at + 2] << 20);
    frag_color = uvec4(word & 255u, (word >> 8) & 255u, (word >> 16) & 255u, word >> 24);
}
