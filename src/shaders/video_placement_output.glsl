// The video-placement id output of the video programs (colour attachment 1, RGBA16UI), for
// VIDEO_NO videos. A video that is itself a rendering passes its own id texture on; a video of
// a remote streamer writes its placement, and with several videos in one program the source
// coordinates are striped diagonally, each pixel carrying those of one video only.
#include "video_placement_code.glsl"

uniform int remote_streamer_vp_id[VIDEO_NO];  // 1..16, 0: not from a remote streamer
uniform int remote_streamer_id;               // 0..31
uniform usampler2D pixel_tex[VIDEO_NO];
uniform int pixel_tex_allocated[VIDEO_NO];

#if defined(VIDEO_PLACEMENT_STRIPES) && VIDEO_PLACEMENT_STRIPES
// A program drawing some videos of a longer list stripes by that list.
uniform int placement_stripes;            // the length of the list
uniform int placement_stripe[VIDEO_NO];   // each video's place in it
#endif

layout(location = 1) out uvec4 pixelcoord;

// `video` must be a constant at each call (sampler arrays take constant indices only).
void video_placement_write(int video, vec2 uv) {
    if (pixel_tex_allocated[video] == 1) {
        pixelcoord = texture(pixel_tex[video], uv);
        return;
    }
    int placement = remote_streamer_vp_id[video];
    if (placement <= 0) return;
#if defined(VIDEO_PLACEMENT_STRIPES) && VIDEO_PLACEMENT_STRIPES
    int stripe = int(gl_FragCoord.x + gl_FragCoord.y) % max(placement_stripes, 1);
    if (stripe == placement_stripe[video]) {
#else
    int stripe = int(gl_FragCoord.x + gl_FragCoord.y) % VIDEO_NO;
    if (stripe == video) {
#endif
        pixelcoord = video_placement_code(pixelcoord, placement, remote_streamer_id, uv);
    } else {
        pixelcoord.x |= uint(remote_streamer_id << 4);
        pixelcoord.w |= 1u << uint(placement - 1);
    }
}
