// NV12: a Red texture of w x 3h/2 texels, Y rows first, then h/2 rows of interleaved Cb Cr.
// Every output pixel fetches its texels exactly; each pixel pair shares one Cb Cr pair (an odd
// last column or row shares the one before).
#include "ycbcr.glsl"
uniform sampler2D tex;
uniform ivec2 frame_size;
uniform int color_format;

out vec4 frag_color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int cx = 2 * min(p.x / 2, max(frame_size.x / 2 - 1, 0));
    int cy = frame_size.y + min(p.y / 2, max(frame_size.y / 2 - 1, 0));
    float y = texelFetch(tex, p, 0).r;
    float cb = texelFetch(tex, ivec2(cx, cy), 0).r;
    float cr = texelFetch(tex, ivec2(min(cx + 1, frame_size.x - 1), cy), 0).r;
    frag_color = vec4(ycbcr_to_rgb(y, cb, cr, color_format), 1.0);
}
