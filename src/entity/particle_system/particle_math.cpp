/*
 * Computes particle data on the CPU: buffer and dispatch sizes, lookup texels for sprite shape,
 * colour and size, the spawn colour over time, and one simulation step. The functions keep no
 * state between calls. segment is the interpolation shared by the two lifetime tables, and
 * fill_attractors prepares the fixed slot array whose empty entries particle_step_cpu skips.
 */
#include "entity/particle_system/particle_math.h"

#include <algorithm>
#include <cmath>

namespace Mirn {

int32_t effective_particle_count(int32_t stored, int64_t maxBlockBytes) {
    // Raising the block's capacity to kMinParticles keeps the clamp's upper bound from falling
    // below its lower one when the block limit is tiny or 0.
    const int64_t byBlock = std::max<int64_t>(kMinParticles, maxBlockBytes / static_cast<int64_t>(sizeof(ParticleRecord)));
    const int64_t upper = std::min<int64_t>(kMaxParticles, byBlock);
    return static_cast<int32_t>(std::clamp<int64_t>(stored, kMinParticles, upper));
}

// Count 0 still gives one group, and exactly kParticleGroupSize particles give two.
int32_t particle_work_groups(int32_t count) { return count / kParticleGroupSize + 1; }

int32_t clamp_blend_code(int32_t code) { return std::clamp(code, 0, 10); }

std::vector<uint8_t> feathered_circle_pixels(float feathering) {
    const int32_t n = kFeatheredCircleSize;
    std::vector<uint8_t> out(static_cast<size_t>(n) * n);
    const float a = 1.0f - feathering;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            // The circle is centred on texel 63 with radius 63, as 3969 is 63 * 63, so d is 1 at
            // the rim.
            const float dx = static_cast<float>(c - 63), dy = static_cast<float>(r - 63);
            const float d = std::sqrt((dx * dx + dy * dy) / 3969.0f);
            float t;
            if (feathering > 0.0f) {
                t = std::clamp((d - a) / feathering, 0.0f, 1.0f);
            } else {
                t = d < a ? 0.0f : 1.0f;  // a hard edge instead of 0 / 0
            }
            // An inverted smoothstep: opaque inside, 0 at the rim. With feathering 0.5, d = 0.75
            // gives t = 0.5 and a value of 127.
            const float v = (1.0f - (3.0f - 2.0f * t) * t * t) * 255.0f;
            out[static_cast<size_t>(r) * n + c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return out;
}

namespace {

// Position p in [0, 1] of a list of n >= 2 entries: the pair (k, k + 1) and the fraction between.
void segment(float p, size_t n, size_t* k, float* f) {
    const float t = p * static_cast<float>(n - 1);
    size_t i = static_cast<size_t>(std::floor(t));
    float frac = t - static_cast<float>(i);
    // p = 1 lands on the last entry, which has no successor, so the last pair is used with
    // fraction 1. For n = 3, p = 0.75 gives k = 1, f = 0.5 and p = 1 gives k = 1, f = 1.
    if (i >= n - 1) {
        i = n - 2;
        frac = 1.0f;
    }
    *k = i;
    *f = frac;
}

}  // namespace

std::vector<uint8_t> lifetime_color_texels(const std::vector<Vec4>& colors) {
    std::vector<uint8_t> out(static_cast<size_t>(kLifetimeColorTexels) * 4, 0);
    for (int32_t i = 0; i < kLifetimeColorTexels; ++i) {
        // An empty list leaves this value for each texel, and a single colour fills the whole
        // table.
        Vec4 c{};
        if (colors.size() == 1) {
            c = colors[0];
        } else if (colors.size() >= 2) {
            size_t k = 0;
            float f = 0;
            segment(static_cast<float>(i) / 255.0f, colors.size(), &k, &f);
            const Vec4& a = colors[k];
            const Vec4& b = colors[k + 1];
            c = Vec4{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
        }
        const float channels[4] = {c.x, c.y, c.z, c.w};
        for (int32_t ch = 0; ch < 4; ++ch) {
            out[static_cast<size_t>(i) * 4 + ch] = static_cast<uint8_t>(std::clamp(channels[ch] * 255.0f, 0.0f, 255.0f));
        }
    }
    return out;
}

std::vector<float> size_curve_texels(const std::vector<float>& values) {
    // Without values the curve is a constant 1, which leaves sizes unscaled as a factor.
    std::vector<float> out(kSizeCurveTexels, 1.0f);
    if (values.size() == 1) std::fill(out.begin(), out.end(), values[0]);
    if (values.size() < 2) return out;
    for (int32_t i = 0; i < kSizeCurveTexels; ++i) {
        size_t k = 0;
        float f = 0;
        // Index 998 reaches p = 1; segment would hold the last value for a larger index.
        segment(static_cast<float>(i) / 998.0f, values.size(), &k, &f);
        out[static_cast<size_t>(i)] = values[k] + (values[k + 1] - values[k]) * f;
    }
    return out;
}

Vec4 spawn_color_at(const std::vector<Vec4>& colors, float seconds, float cycleSeconds, Vec4 fallback) {
    if (colors.empty()) return fallback;
    if (colors.size() == 1 || !(cycleSeconds > 0.0f) || !std::isfinite(cycleSeconds) || !std::isfinite(seconds)) {
        return colors[0];
    }
    const size_t n = colors.size();
    // Unlike the lifetime tables, this list is a loop: n colours make n stretches, the last
    // blending back into the first. With 3 colours and a 6 second cycle, second 5 gives s = 2.5,
    // halfway from colour 2 to colour 0.
    float phase = std::fmod(seconds, cycleSeconds) / cycleSeconds;
    // fmod keeps the sign of seconds, so negative times are shifted into the cycle. Rounding can
    // make the result exactly 1, hence the limit on k below.
    if (phase < 0.0f) phase += 1.0f;
    const float s = phase * static_cast<float>(n);
    size_t k = std::min(static_cast<size_t>(std::floor(s)), n - 1);
    const float f = s - static_cast<float>(k);
    const Vec4& a = colors[k];
    const Vec4& b = colors[(k + 1) % n];
    return Vec4{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}

void fill_attractors(const std::vector<Vec4>& stored, Vec4 (&out)[kMaxAttractors]) {
    for (int32_t i = 0; i < kMaxAttractors; ++i) {
        // Entries beyond kMaxAttractors are ignored.
        out[i] = static_cast<size_t>(i) < stored.size() ? stored[static_cast<size_t>(i)] : Vec4{};
    }
}

void particle_step_cpu(ParticleRecord* particles, int64_t count, const ParticleStepParams& params) {
    const float dt = params.dt;
    for (int64_t i = 0; i < count; ++i) {
        ParticleRecord& p = particles[i];
        p.lifespan.x += dt;
        // A negative lifespan.x is a delay: the particle stays put until its clock passes 0.
        if (!(p.lifespan.x > 0.0f)) continue;
        // Position moves with the old velocity; the forces below then act from the new position.
        p.position.x += dt * p.velocity.x;
        p.position.y += dt * p.velocity.y;
        p.position.z += dt * p.velocity.z;
        p.position.w += dt * p.velocity.w;
        for (const Vec4& a : params.attractors) {
            if (a.w == 0.0f) continue;  // an empty slot exerts no force
            const float vx = p.position.x - a.x, vy = p.position.y - a.y, vz = p.position.z - a.z;
            const float len = std::sqrt(vx * vx + vy * vy + vz * vz);
            if (len < 1e-6f) continue;  // at the attractor: no direction
            // The second division by len turns v into a unit direction. Strength 2 at distance 2
            // with factor 1 and dt 0.1 gives k = 0.05, a velocity change of 0.1. A negative a.w
            // pushes away.
            const float k = dt * a.w / std::pow(len, params.attractorGravityFactor) / len;
            p.velocity.x -= k * vx;
            p.velocity.y -= k * vy;
            p.velocity.z -= k * vz;
        }
        const float damp = params.drag * dt;
        p.velocity.x -= damp * p.velocity.x;
        p.velocity.y -= damp * p.velocity.y;
        p.velocity.z -= damp * p.velocity.z;
        // Applied after drag, so this step's gravity is not damped until the next one.
        p.velocity.y -= params.gravity * dt;
    }
}

}  // namespace Mirn
