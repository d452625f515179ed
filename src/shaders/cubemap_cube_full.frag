// Cube map in a 3 x 2 grid (row 0: +X, -X, +Y; row 1: -Y, -Z, +Z). Face images wider than 90
// degrees (by cubemap_face_extra_angle) have their outer margins cut away.
#define M_PI 3.1415927

#include "video_color.glsl"

in vec3 face_direction;

uniform sampler2D tex;
uniform float crop_left;
uniform float crop_right;
uniform float crop_up;
uniform float crop_down;
uniform float alpha;
uniform float cubemap_face_extra_angle;

layout(location = 0) out vec4 color;

void main() {
    vec3 t = face_direction;
    vec3 c = vec3(t.x, -t.y, -t.z);
    vec2 q = vec2(0.0);
    vec2 cell = vec2(0.0);
    // A later match overrides an earlier one (the edges of the cube).
    if (c.x > 0.9999) { q = vec2(-t.z, t.y); cell = vec2(0.0, 0.0); }
    if (c.x < -0.9999) { q = vec2(t.z, t.y); cell = vec2(1.0, 0.0); }
    if (c.y > 0.9999) { q = vec2(t.x, t.z); cell = vec2(2.0, 0.0); }
    if (c.y < -0.9999) { q = vec2(t.x, -t.z); cell = vec2(0.0, 1.0); }
    if (c.z > 0.9999) { q = vec2(-t.x, t.y); cell = vec2(2.0, 1.0); }
    if (c.z < -0.9999) { q = vec2(t.x, t.y); cell = vec2(1.0, 1.0); }
    float scale = 45.0 / (45.0 + 0.5 * cubemap_face_extra_angle);
    q = tan(atan(q) * scale);
    vec2 uv = (0.5 * q + 0.5 + cell) / vec2(3.0, 2.0);
    uv = vec2(uv.x * (1.0 - crop_right - crop_left) + crop_left, uv.y * (1.0 - crop_up - crop_down) + crop_up);

    vec3 rgb = texture(tex, uv).rgb;
    float a = alpha;
#if USE_CHROMA_KEY
    float coverage = video_chroma_key(rgb);
    if (coverage >= 0.0) a = coverage;
#endif
#if USE_MATTE
    a *= video_matte(uv);
#endif
    rgb = video_color_adjust(rgb, vec3(1.0));
#if USE_LUT
    rgb = video_lut(rgb);
#endif
    color = video_output(rgb, a);
}
