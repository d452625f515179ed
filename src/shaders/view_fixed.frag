// The view-fixed video: the picture with the colour stages (no stereo half, dewarping, matte,
// border or edge smoothing).
#include "video_color.glsl"
#include "video_placement_output.glsl"

in vec2 uv;

uniform sampler2D tex;
uniform float alpha;

layout(location = 0) out vec4 color;

void main() {
    pixelcoord = uvec4(0u);
    video_placement_write(0, uv);
    vec4 s = texture(tex, uv);
    vec3 rgb = s.rgb;
    float a = s.a * alpha;
#if USE_CHROMA_KEY
    a = alpha;
    float coverage = video_chroma_key(rgb);
    if (coverage >= 0.0) a = coverage;
#endif
    rgb = video_color_adjust(rgb, vec3(1.0));
#if USE_LUT
    rgb = video_lut(rgb);
#endif
    color = video_output(rgb, a);
}
