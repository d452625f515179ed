// Immediate drawing into the video-placement buffers: the colour as im_draw.frag, plus the
// per-pixel video code in colour attachment 1 (from a placement texture, or built from the
// placement ids and the uv of a video drawn as a quad).
#include "video_placement_code.glsl"

in vec2 fragment_uv;
in vec4 fragment_color;

uniform sampler2D tex;
uniform int use_tex;
uniform vec4 tint;
uniform int remote_streamer_vp_id;
uniform int remote_streamer_id;
uniform usampler2D video_placement_tex;
uniform int use_video_placement_tex;

layout(location = 0) out vec4 color;
layout(location = 1) out uvec4 pixelcoord;

void main() {
    vec4 c = fragment_color;
    if (use_tex == 1) {
        c *= texture(tex, fragment_uv);
    }
    c *= tint;
    color = vec4(c.rgb * c.a, c.a);

    pixelcoord = uvec4(0u);
    if (use_video_placement_tex == 1) {
        pixelcoord = texture(video_placement_tex, fragment_uv);
    } else if (remote_streamer_vp_id > 0) {
        pixelcoord = video_placement_code(pixelcoord, remote_streamer_vp_id, remote_streamer_id, fragment_uv);
    }
}
