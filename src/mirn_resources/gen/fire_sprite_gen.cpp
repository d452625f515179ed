// Build-time generator of the particle systems' fire sprite (runs on the build machine, not
// shipped): fire_sprite_gen <out.png> writes a 128 x 128 RGBA PNG of a soft flame, white in
// every channel with the flame's intensity, which the particle shader reads through red.
// Deterministic: the same file on every build.

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 128;

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Value noise on a lattice of fixed hashes, bilinear between them.
float hash(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float noise(float x, float y) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    const float a = hash(ix, iy), b = hash(ix + 1, iy), c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fire_sprite_gen <out.png>\n");
        return 2;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
    for (int row = 0; row < kSize; ++row) {
        // v: 0 at the flame's foot (the picture's bottom row), 1 at its tip.
        const float v = 1.0f - (static_cast<float>(row) + 0.5f) / kSize;
        for (int col = 0; col < kSize; ++col) {
            const float u = (static_cast<float>(col) + 0.5f) / kSize * 2.0f - 1.0f;
            // A teardrop: round at the foot, narrowing to the tip, its edge wavering with noise.
            const float width = 0.62f * std::pow(std::max(0.0f, 1.0f - v), 0.7f) * smoothstep(-0.05f, 0.25f, v);
            const float waver = (noise(u * 3.0f + 11.0f, v * 5.0f) - 0.5f) * 0.18f;
            const float edge = width > 0.0f ? std::fabs(u + waver * v) / width : 2.0f;
            float value = 1.0f - smoothstep(0.35f, 1.0f, edge);
            value *= 0.75f + 0.25f * noise(u * 6.0f, v * 9.0f);
            value *= 1.0f - smoothstep(0.55f, 1.0f, v);  // the tip fades out
            const auto byte = static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
            uint8_t* p = &rgba[(static_cast<size_t>(row) * kSize + col) * 4];
            p[0] = p[1] = p[2] = p[3] = byte;
        }
    }
    if (stbi_write_png(argv[1], kSize, kSize, 4, rgba.data(), kSize * 4) == 0) {
        std::fprintf(stderr, "fire_sprite_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
