// A screen's picture: crop, optional fisheye dewarping, one eye's half of a stereo frame, the
// colour stages, and a border and edge smoothing drawn inside the picture.
#include "video_color.glsl"
#include "video_placement_output.glsl"

in vec2 mesh_uv;

uniform sampler2D tex;
uniform float crop_left;
uniform float crop_right;
uniform float crop_up;
uniform float crop_down;
uniform vec2 uv_offset;
uniform vec2 uv_scale;
uniform vec2 imageSize;
uniform float alpha;
#if USE_DEWARPING
uniform vec2 dewarping_offset;
uniform float dewarping_k[5];
uniform float dewarping_fx;
uniform mat4 dewarp_rotation;
#endif
#if USE_BORDER
uniform float border_width;
uniform int border_round_corners;
uniform vec4 border_color;
#endif
#if USE_AA
uniform float antialiasing;
#endif

layout(location = 0) out vec4 color;

void main() {
    pixelcoord = uvec4(0u);
    vec2 uv = vec2(mesh_uv.x, 1.0 - mesh_uv.y);
    uv = vec2(uv.x * (1.0 - crop_right - crop_left) + crop_left, uv.y * (1.0 - crop_up - crop_down) + crop_up);
#if USE_DEWARPING
    {
        vec2 ndc = 2.0 * uv - 1.0;
        float aspect = imageSize.x / imageSize.y;
        vec3 direction = normalize(vec3(ndc.x, ndc.y / aspect, dewarping_fx));
        direction = (dewarp_rotation * vec4(direction, 0.0)).xyz;
        float theta = acos(clamp(direction.z, -1.0, 1.0));
        float r = theta * (dewarping_k[0] + theta * (dewarping_k[1] + theta * (dewarping_k[2] + theta * (dewarping_k[3] + theta * dewarping_k[4]))));
        vec2 dir = length(direction.xy) > 0.0 ? normalize(direction.xy) : vec2(0.0);
        uv = r * dir + vec2(dewarping_offset.x, -dewarping_offset.y);
        uv.x /= aspect;
        uv = uv * 0.5 + 0.5;
    }
#endif
    uv = uv * uv_scale + uv_offset;
    video_placement_write(0, uv);

    vec4 s = texture(tex, uv);
    vec3 rgb = s.rgb;
    float a = s.a * alpha;
#if USE_CHROMA_KEY
    a = alpha;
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
    vec4 result = vec4(rgb * a, a);

#if USE_BORDER || USE_AA
    float g = imageSize.y / imageSize.x;
    float ax = 2.0 * mesh_uv.x - 1.0;
    float ay = (2.0 * mesh_uv.y - 1.0) * g;
    float x = 1.0 - abs(ax);
    float y = g - abs(ay);
    float derivative = length(vec2(dFdx(mesh_uv.x + mesh_uv.y), dFdy(mesh_uv.x + mesh_uv.y)));
#if USE_BORDER
    vec4 border = vec4(border_color.rgb * border_color.a, border_color.a);
#if USE_AA
    float aa = (antialiasing / 30.0) * derivative * 0.70710678118654757 / border_width;
#endif
    if (x < border_width || y < border_width) {
        float xb = 1.0 - min(1.0, x / border_width);
        float yb = 1.0 - min(1.0, y / border_width);
        float d = border_round_corners == 1 ? 1.0 - sqrt(xb * xb + yb * yb) : min(1.0 - xb, 1.0 - yb);
        if (d < 0.5) {
#if USE_AA
            d = smoothstep(0.0, 2.0 * aa, d);
#endif
            result = d * border;
        } else if (d < 1.0) {
#if USE_AA
            d = smoothstep(1.0 - 2.0 * aa, 1.0, d);
#endif
            result = (1.0 - d) * border + d * result;
        }
    }
#else
    float aa = (antialiasing / 30.0) * derivative * 0.70710678118654757;
    result *= smoothstep(0.0, 2.0 * aa, min(x, y));
#endif
#endif
    color = video_grayscale(result);
}
