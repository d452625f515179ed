/*
 * Evaluates animation channels at a clock time and stores the results in the model's nodes.
 * apply_animations turns the clock into a time within each animation; sample_channel then finds
 * the keys around that time, works out the fraction between them and blends their values by the
 * channel's interpolation. Quaternions are held as w, x, y, z, and a sampled rotation is scaled to
 * unit length once, at the end. Nothing is remembered between calls, so the clock may jump either
 * way.
 */
#include "entity/gltf_model/gltf_animation.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"

namespace Mirn {

namespace {

Vec3 vec3_at(const std::vector<float>& v, size_t key) {
    // A key beyond the list gives zeros instead of a read past the end. Key 2 uses floats 6 to 8,
    // so the list must hold at least 9.
    if (key * 3 + 3 > v.size()) return {};
    return Vec3{v[key * 3], v[key * 3 + 1], v[key * 3 + 2]};
}

Quat quat_at(const std::vector<float>& v, size_t key) {
    if (key * 4 + 4 > v.size()) return Quat{1.0f, 0.0f, 0.0f, 0.0f};
    return Quat{v[key * 4], v[key * 4 + 1], v[key * 4 + 2], v[key * 4 + 3]};
}

Quat normalised(Quat q) {
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Written as a negated test so that a NaN length, which fails every comparison, also ends in
    // the identity, like a zero quaternion.
    if (!(len > 0.0f)) return Quat{1.0f, 0.0f, 0.0f, 0.0f};
    return Quat{q.w / len, q.x / len, q.y / len, q.z / len};
}

Quat slerp(Quat a, Quat b, float f) {
    if (f <= 0.0f) return a;
    if (f >= 1.0f) return b;
    float dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q are the same rotation; negating b when the dot product is negative makes the blend
    // take the shorter arc.
    if (dot < 0.0f) {
        b = Quat{-b.w, -b.x, -b.y, -b.z};
        dot = -dot;
    }
    float wa = 1.0f - f;
    float wb = f;
    // For nearly equal rotations the sine approaches zero, so the plain linear weights stay;
    // sample_channel restores the unit length afterwards.
    if (1.0f - dot > 1e-7f) {
        const float theta = std::acos(std::min(dot, 1.0f));
        const float s = std::sin(theta);
        if (s > 1e-7f) {
            wa = std::sin((1.0f - f) * theta) / s;
            wb = std::sin(f * theta) / s;
        }
    }
    return Quat{wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}

// Cubic Hermite blend of two values and two tangents. The tangents are per second, hence the
// factor d: with f = 0.5 and d = 2 the weights are 0.5, 0.25, 0.5 and -0.25.
template <typename T>
T hermite(T vPrev, T outPrev, T vNext, T inNext, float f, float d, T (*combine)(const T*, const float*)) {
    const float f2 = f * f;
    const float f3 = f2 * f;
    const T items[4] = {vPrev, outPrev, vNext, inNext};
    const float w[4] = {2 * f3 - 3 * f2 + 1, (f3 - 2 * f2 + f) * d, -2 * f3 + 3 * f2, (f3 - f2) * d};
    return combine(items, w);
}

Vec3 combine3(const Vec3* v, const float* w) {
    Vec3 r;
    for (int i = 0; i < 4; ++i) {
        r.x += v[i].x * w[i];
        r.y += v[i].y * w[i];
        r.z += v[i].z * w[i];
    }
    return r;
}

Quat combine4(const Quat* v, const float* w) {
    Quat r{0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        r.w += v[i].w * w[i];
        r.x += v[i].x * w[i];
        r.y += v[i].y * w[i];
        r.z += v[i].z * w[i];
    }
    return r;
}

}  // namespace

GltfSample sample_channel(const GltfAnimationChannel& ch, float t) {
    GltfSample out;
    const size_t keys = ch.times.size();
    if (keys == 0 || !std::isfinite(t)) return out;
    size_t next = keys - 1;
    // Finds the first key at or after t. With times 0, 1, 3 and t = 2, next is 2, prev is 1, d is
    // 2 and f is 0.5. Before the first key both are 0, which holds the first value.
    for (size_t k = 0; k < keys; ++k) {
        if (ch.times[k] >= t) {
            next = k;
            break;
        }
    }
    size_t prev = next == 0 ? 0 : next - 1;
    // Past the last key both ends become that key, so its value is held.
    if (t > ch.times[keys - 1]) prev = next = keys - 1;
    const float d = ch.times[next] - ch.times[prev];
    // Coinciding keys give d = 0; the test avoids dividing by it.
    const float f = d > 0.0f ? (t - ch.times[prev]) / d : 0.0f;

    const bool rotation = ch.path == GltfAnimationPath::Rotation;
    const std::vector<float>& values = ch.path == GltfAnimationPath::Translation ? ch.translations : ch.scales;
    switch (ch.interpolation) {
    case GltfInterpolation::Linear:
        if (rotation) {
            out.rotation = slerp(quat_at(ch.rotations, prev), quat_at(ch.rotations, next), f);
        } else {
            const Vec3 a = vec3_at(values, prev);
            const Vec3 b = vec3_at(values, next);
            out.vector = Vec3{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
        }
        break;
    case GltfInterpolation::Step: {
        const size_t key = f < 0.5f ? prev : next;
        if (rotation) out.rotation = quat_at(ch.rotations, key);
        else out.vector = vec3_at(values, key);
        break;
    }
    case GltfInterpolation::CubicSpline:
        if (rotation) {
            out.rotation = hermite<Quat>(quat_at(ch.rotations, prev), quat_at(ch.rotation_out_tangents, prev),
                                         quat_at(ch.rotations, next), quat_at(ch.rotation_in_tangents, next), f, d,
                                         combine4);
        } else {
            const bool translation = ch.path == GltfAnimationPath::Translation;
            const std::vector<float>& in = translation ? ch.translation_in_tangents : ch.scale_in_tangents;
            const std::vector<float>& outT = translation ? ch.translation_out_tangents : ch.scale_out_tangents;
            out.vector = hermite<Vec3>(vec3_at(values, prev), vec3_at(outT, prev), vec3_at(values, next),
                                       vec3_at(in, next), f, d, combine3);
        }
        break;
    }
    out.rotation = normalised(out.rotation);
    return out;
}

float gltf_animation_time(const GltfAnimation& animation, double clock) {
    // A zero divisor would make fmod return NaN. With a duration of 2, clock 5 gives 1.
    if (animation.duration == 0.0f || !std::isfinite(clock)) return 0.0f;
    return static_cast<float>(std::fmod(clock, static_cast<double>(animation.duration)));
}

void apply_animations(GltfModelData& model, double clock) {
    for (const GltfAnimation& animation : model.animations) {
        const float t = gltf_animation_time(animation, clock);
        for (const GltfAnimationChannel& ch : animation.channels) {
            // Checked before the node is referenced: a channel aimed outside the node list is
            // skipped and the others still apply.
            if (ch.node < 0 || static_cast<size_t>(ch.node) >= model.nodes.size()) continue;
            GltfNode& node = model.nodes[static_cast<size_t>(ch.node)];
            switch (ch.path) {
            case GltfAnimationPath::Translation: node.translation = sample_channel(ch, t).vector; break;
            case GltfAnimationPath::Rotation: node.rotation = sample_channel(ch, t).rotation; break;
            case GltfAnimationPath::Scale: node.scale = sample_channel(ch, t).vector; break;
            case GltfAnimationPath::Weights: MIRN_LOG_WARN("Weights animation not yet supported"); break;
            }
        }
    }
}

}  // namespace Mirn
