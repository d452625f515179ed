// UYVY read-back: output texel x holds input pixels 2x and 2x + 1 of the row (top row first) as
// Cb, Y0, Cr, Y1 with the chroma averaged over the pair.
#include "rgb_to_ycbcr.glsl"
uniform sampler2D tex;
uniform int color_format;
out vec4 frag_color;

void main() {
    ivec2 size = textureSize(tex, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    int row = size.y - 1 - p.y;
    vec3 a = rgb_to_ycbcr(texelFetch(tex, ivec2(min(2 * p.x, size.x - 1), row), 0).rgb, color_format);
    vec3 b = rgb_to_ycbcr(texelFetch(tex, ivec2(min(2 * p.x + 1, size.x - 1), row), 0).rgb, color_format);
    frag_color = vec4((a.y + b.y) * 0.5, a.x, (a.z + b.z) * 0.5, b.x);
}
