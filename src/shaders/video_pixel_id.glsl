// Shared by the video shaders: which of VIDEO_NO videos a pixel belongs to, packed with the
// video's own coordinate so one integer texture can carry both.
int video_pixel_id(int video, vec2 uv) {
    ivec2 texel = ivec2(clamp(uv, 0.0, 1.0) * 4095.0);
    return (video << 24) | (texel.y << 12) | texel.x;
}
