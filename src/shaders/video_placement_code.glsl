// The per-pixel video code of a video placed in the output: which placement (1..16) of which
// remote streamer covers the pixel, and where in that video (uv in 16-bit steps). Immediate
// drawing and the stitched video shaders both write it through this function, so the encoding
// the video packer reads back is one.
//   x: placement - 1 in bits 0..3, the remote streamer id from bit 4, bit 15 set (a video pixel)
//   y, z: uv.x and uv.y times 65535
//   w: one bit per placement present, bit (placement - 1)
uvec4 video_placement_code(uvec4 code, int placement, int remoteStreamer, vec2 uv) {
    code.x = uint(((placement - 1) & 0xF) | (remoteStreamer << 4) | (1 << 15));
    code.y = uint(uv.x * 65535.0);
    code.z = uint(uv.y * 65535.0);
    code.w |= 1u << uint(placement - 1);
    return code;
}
