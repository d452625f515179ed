// Build-time generator of the glTF models' BRDF table (runs on the build machine, not shipped):
// brdf_lut_gen <out.png> writes the split-sum integration of the GGX specular BRDF (Smith
// height-correlated visibility, Schlick Fresnel) as a 128 x 128 RGB PNG: red is the scale and
// green the bias applied to F0, blue is 0. Column x is cos(view, normal) = (x + 0.5) / 128, the
// first row is roughness 0.5 / 128 and rows grow in roughness, so a texture uploaded without a
// flip is read at (NdotV, roughness). Deterministic: the same file on every build.

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <numbers>

namespace {

constexpr int kSize = 128;
constexpr int kSamples = 256;

// Hammersley point i of n.
void hammersley(uint32_t i, uint32_t n, float& u, float& v) {
    uint32_t bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    u = static_cast<float>(i) / static_cast<float>(n);
    v = static_cast<float>(bits) * 2.3283064365386963e-10f;
}

float visibility(float nDotL, float nDotV, float a2) {
    const float ggxv = nDotL * std::sqrt(nDotV * nDotV * (1.0f - a2) + a2);
    const float ggxl = nDotV * std::sqrt(nDotL * nDotL * (1.0f - a2) + a2);
    const float sum = ggxv + ggxl;
    return sum > 0.0f ? 0.5f / sum : 0.0f;
}

// Scale and bias of F0 for one view angle and roughness (normal = +z, view in the xz plane).
void integrate(float nDotV, float roughness, float& scale, float& bias) {
    const float vx = std::sqrt(1.0f - nDotV * nDotV);
    const float vz = nDotV;
    const float a = roughness * roughness;
    const float a2 = a * a;
    scale = bias = 0.0f;
    for (int i = 0; i < kSamples; ++i) {
        float u, v;
        hammersley(static_cast<uint32_t>(i), kSamples, u, v);
        // GGX importance sample of the half vector.
        const float phi = 2.0f * std::numbers::pi_v<float> * u;
        const float cosTheta = std::sqrt((1.0f - v) / (1.0f + (a2 - 1.0f) * v));
        const float sinTheta = std::sqrt(1.0f - cosTheta * cosTheta);
        const float hx = sinTheta * std::cos(phi), hy = sinTheta * std::sin(phi), hz = cosTheta;
        const float vDotH = vx * hx + vz * hz;
        const float lz = 2.0f * vDotH * hz - vz;
        (void)hy;
        const float nDotL = std::clamp(lz, 0.0f, 1.0f);
        const float nDotH = std::clamp(hz, 0.0f, 1.0f);
        if (nDotL <= 0.0f || vDotH <= 0.0f) continue;
        // pdf-weighted: Vis * 4 * NdotL * VdotH / NdotH.
        const float g = visibility(nDotL, nDotV, a2) * 4.0f * nDotL * vDotH / nDotH;
        const float fc = std::pow(1.0f - vDotH, 5.0f);
        scale += (1.0f - fc) * g;
        bias += fc * g;
    }
    scale /= kSamples;
    bias /= kSamples;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brdf_lut_gen <out.png>\n");
        return 2;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 3, 0);
    for (int y = 0; y < kSize; ++y) {
        const float roughness = (static_cast<float>(y) + 0.5f) / kSize;
        for (int x = 0; x < kSize; ++x) {
            const float nDotV = (static_cast<float>(x) + 0.5f) / kSize;
            float scale, bias;
            integrate(nDotV, roughness, scale, bias);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 3];
            p[0] = static_cast<uint8_t>(std::lround(std::clamp(scale, 0.0f, 1.0f) * 255.0f));
            p[1] = static_cast<uint8_t>(std::lround(std::clamp(bias, 0.0f, 1.0f) * 255.0f));
        }
    }
    if (!stbi_write_png(argv[1], kSize, kSize, 3, pixels.data(), kSize * 3)) {
        std::fprintf(stderr, "brdf_lut_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
