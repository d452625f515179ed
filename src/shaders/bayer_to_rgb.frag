// 8- or 16-bit Bayer mosaics (a Red or Red16 texture of w x h): samples times `scale`, demosaiced,
// clamped to 0..1 (Malvar-He-Cutler can undershoot) and raised to 1 / camera_gamma.
uniform sampler2D tex;
uniform float camera_gamma;
uniform float scale;
out vec4 frag_color;

#define SAMPLE_T float
#define SAMPLE_T_VEC3 vec3
float site_sample(ivec2 p) { return texelFetch(tex, clamp(p, ivec2(0), textureSize(tex, 0) - 1), 0).r * scale; }
#include "bayer_demosaic.glsl"

void main() {
    vec3 c = clamp(demosaic(ivec2(gl_FragCoord.xy)) / 16.0, 0.0, 1.0);
    frag_color = vec4(pow(c, vec3(1.0 / camera_gamma)), 1.0);
}
