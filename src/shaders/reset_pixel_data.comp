// Empties the 512 screen records (32 remote streamers x 16 videos, record 16 x streamer + video)
// before a screen analysis: each record is five words {xMin, xMax, yMin, yMax, pixelCount}, the
// bounds at the ends that the analysis' atomic minimum and maximum move from, no pixels.
layout(local_size_x = 512) in;

layout(std430, binding = 0) writeonly buffer Records {
    uint words[2560];
};

void main() {
    uint base = gl_LocalInvocationIndex * 5u;
    words[base + 0u] = 0xFFFFFFFFu;
    words[base + 1u] = 0u;
    words[base + 2u] = 0xFFFFFFFFu;
    words[base + 3u] = 0u;
    words[base + 4u] = 0u;
}
