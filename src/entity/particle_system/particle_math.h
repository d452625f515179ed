#pragma once
// The CPU side of the particle system entity: the 64-byte particle record the GPU keeps, the
// pictures it samples (feathered circle, lifetime colour gradient, size curve), the spawn colour
// cycle, how settings from files are made safe to use, and the integration step the compute
// shader runs, as a plain loop (the reference of tests and benchmarks).
//
// Pure functions, any thread.

#include <cstdint>
#include <vector>

#include "math/vec.h"

namespace Mirn {

namespace Config {
struct ParticleSystemSettings;
}

// One particle as the storage buffer holds it (std430: four vec4).
struct ParticleRecord {
    Vec4 position;   // xyz in entity space; w 1 at spawn, advances like xyz, unused
    Vec4 velocity;   // xyz per second; w 1, unused
    Vec4 lifespan;   // x age in seconds (negative: not born yet), y lifetime in seconds
    Vec4 base_color; // RGBA given at spawn
};
static_assert(sizeof(ParticleRecord) == 64);

inline constexpr int32_t kMinParticles = 10;
inline constexpr int32_t kMaxParticles = 10000000;
inline constexpr int32_t kMaxAttractors = 5;
inline constexpr int32_t kParticleGroupSize = 256;  // invocations per work group (256 x 1, in buffer order)
inline constexpr int32_t kFeatheredCircleSize = 127;
inline constexpr int32_t kLifetimeColorTexels = 256;
inline constexpr int32_t kSizeCurveTexels = 999;

// The number of particles the state is built for: the stored count clamped to 10 ... 10,000,000
// and to what one storage block can hold (`maxBlockBytes` / 64).
int32_t effective_particle_count(int32_t stored, int64_t maxBlockBytes);
// Work groups of one step: count / 256 + 1 (500 particles: 2).
int32_t particle_work_groups(int32_t count);

// Blend factor codes outside 0 ... 10 (a file's) are clamped into it.
int32_t clamp_blend_code(int32_t code);

// 127 x 127 coverage bytes, row by row: 255 inside radius (1 - feathering) x 63, a smooth step
// down to 0 at radius 63, 0 outside.
std::vector<uint8_t> feathered_circle_pixels(float feathering);

// The colours spread evenly over 256 RGBA8 texels (truncated): first texel the first colour, last
// texel the last. One colour gives it everywhere, none transparent black.
std::vector<uint8_t> lifetime_color_texels(const std::vector<Vec4>& colors);

// The values spread evenly over 999 floats, piecewise linear; one value everywhere, none 1.
std::vector<float> size_curve_texels(const std::vector<float>& values);

// The spawn colour at `seconds`: the colours cycled through once per `cycleSeconds`, wrapping
// from the last back to the first. One colour gives it, none `fallback`; a cycle that is not a
// positive number gives the first colour.
Vec4 spawn_color_at(const std::vector<Vec4>& colors, float seconds, float cycleSeconds, Vec4 fallback);

// What one step of the simulation reads besides the particles.
struct ParticleStepParams {
    float dt = 0;
    float drag = 0;
    float gravity = 0;
    float attractorGravityFactor = 1;
    Vec4 attractors[kMaxAttractors] = {};  // xyz position, w strength (0: none)
};

// The up to five attractors a step uses: the settings' first five, the rest zero.
void fill_attractors(const std::vector<Vec4>& stored, Vec4 (&out)[kMaxAttractors]);

// Ages every particle by dt and moves the born ones (age above 0): position by dt x velocity,
// then the attractors' pull, drag and gravity on the velocity. Particles past their lifetime
// are not respawned here (the GPU step does that).
void particle_step_cpu(ParticleRecord* particles, int64_t count, const ParticleStepParams& params);

}  // namespace Mirn
