// Equirectangular video: the direction of the sphere point chooses the sample (u = 0.5 straight
// ahead along -z, 0.75 towards +x; v = 0 straight up); a 180-degree video covers the front half.
#define M_PI 3.1415927

#include "video_color.glsl"
#include "video_placement_output.glsl"

in vec3 model_position;

uniform sampler2D tex;
uniform float crop_left;
uniform float crop_right;
uniform float crop_up;
uniform float crop_down;
uniform float alpha;
uniform int is_180;

layout(location = 0) out vec4 color;

void main() {
    pixelcoord = uvec4(0u);
    vec3 n = normalize(model_position);
    float u = -atan(-n.x, -n.z) / (2.0 * M_PI) + 0.5;
    float v = acos(clamp(n.y, -1.0, 1.0)) / M_PI;
    if (is_180 == 1) {
        u = 2.0 * (u - 0.5) + 0.5;
        if (u < 0.0 || u > 1.0) discard;
    }
    vec2 uv = vec2(u * (1.0 - crop_right - crop_left) + crop_left, v * (1.0 - crop_up - crop_down) + crop_up);
    video_placement_write(0, uv);

    vec4 s = texture(tex, uv);
    vec3 rgb = s.rgb;
    float a = s.a * alpha;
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
