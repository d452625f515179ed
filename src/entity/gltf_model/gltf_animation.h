#pragma once
// Sampling the animation channels of a glTF model: the key search, linear, step and cubic-spline
// (Hermite) interpolation, spherical interpolation of rotations, and the looping of an animation
// over its duration. Pure functions on GltfModelData; any thread.

#include "entity/gltf_model/gltf_model_data.h"

namespace Mirn {

// The channel's value at time t (seconds): `vector` for translation and scale channels, a unit
// `rotation` for rotation channels (identity otherwise).
struct GltfSample {
    Vec3 vector{0.0f, 0.0f, 0.0f};
    Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
GltfSample sample_channel(const GltfAnimationChannel& channel, float t);

// The time inside an animation at clock `clock`: the clock modulo the duration; an animation
// whose duration is 0 stays at 0, and one without a declared duration follows the clock.
float gltf_animation_time(const GltfAnimation& animation, double clock);

// Stores every channel's sample at its animation's time in the target nodes (found by id); later
// channels win. Weights channels change nothing.
void apply_animations(GltfModelData& model, double clock);

}  // namespace Mirn
