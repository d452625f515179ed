// UYVY 4:2:2: an RGBA texture of w/2 x h texels, each Cb Y0 Cr Y1. With deinterlacing, a pixel
// that differs from the mean of the rows above and below (combing) is blended with them.
#include "ycbcr.glsl"
uniform sampler2D tex;
uniform int color_format;
uniform int do_deinterlacing;

out vec4 frag_color;

vec3 pixel(int x, int y) {
    int texels = textureSize(tex, 0).x;
    int t = x / 2;
    bool second = (x & 1) == 1;
    if (t >= texels) {
        t = texels - 1;
        second = true;
    }
    vec4 g = texelFetch(tex, ivec2(t, y), 0);
    return ycbcr_to_rgb(second ? g.a : g.g, g.r, g.b, color_format);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 row = pixel(p.x, p.y);
    if (do_deinterlacing != 0) {
        int rows = textureSize(tex, 0).y;
        int above = p.y - 1;
        int below = p.y + 1;
        if (p.y <= 1) above = below;
        if (p.y >= rows - 1) below = above;
        vec3 a = pixel(p.x, clamp(above, 0, rows - 1));
        vec3 b = pixel(p.x, clamp(below, 0, rows - 1));
        vec3 d = 2.0 * row - a - b;
        if (dot(d, d) > 0.01) row = (a + 2.0 * row + b) / 4.0;
    }
    frag_color = vec4(row, 1.0);
}
