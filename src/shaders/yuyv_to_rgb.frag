// YUYV 4:2:2: an RGBA texture of w/2 x h texels, each Y0 Cb Y1 Cr. An odd last pixel has no
// texel of its own and repeats the one before.
#include "ycbcr.glsl"
uniform sampler2D tex;
uniform int color_format;

out vec4 frag_color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int texels = textureSize(tex, 0).x;
    int t = p.x / 2;
    bool second = (p.x & 1) == 1;
    if (t >= texels) {
        t = texels - 1;
        second = true;
    }
    vec4 g = texelFetch(tex, ivec2(t, p.y), 0);
    frag_color = vec4(ycbcr_to_rgb(second ? g.b : g.r, g.g, g.a, color_format), 1.0);
}
