// YCbCr 4:1:1 (Cb Y0 Y1 Cr Y2 Y3, six bytes per four pixels): a Red texture of 3w/2 x h texels.
#include "ycbcr.glsl"
uniform sampler2D tex;
uniform int color_format;

out vec4 frag_color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int last = textureSize(tex, 0).x - 1;
    int group = 6 * (p.x / 4);
    int luma[4] = int[4](1, 2, 4, 5);
    float y = texelFetch(tex, ivec2(min(group + luma[p.x % 4], last), p.y), 0).r;
    float cb = texelFetch(tex, ivec2(min(group, last), p.y), 0).r;
    float cr = texelFetch(tex, ivec2(min(group + 3, last), p.y), 0).r;
    frag_color = vec4(ycbcr_to_rgb(y, cb, cr, color_format), 1.0);
}
