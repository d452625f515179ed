#pragma once
// Mirn::LightProbe: image-based lighting around one point for a model entity. It keeps a
// 32 x 32 environment cube of the scene around the point and a 32 x 32 cube of the diffuse
// irradiance computed from it (cosine-weighted over the hemisphere of each texel's direction,
// stored with the same (x, -y, -z) lookup as the environment). To keep the cost to one small
// scene pass and one small full-screen pass per frame, each update refreshes one face of each
// cube, in the order 1, 2, 3, 4, 5, 0, 1, ...; until six updates have run, the other faces keep
// what they held (opaque black at first). An irradiance face is computed from the environment
// as it stands at that update, so a change of the scene has reached every irradiance face
// after eleven updates.
//
// The owner draws itself into neither cube: it skips its own drawing while isUpdating holds.
// The textures are shared handles; a reader may keep them after the probe is gone.
//
// Render thread only, with the GL context current.

#include <cstdint>
#include <memory>

#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Engine;
class Entity;

class LightProbe {
public:
    static constexpr int32_t kSize = 32;

    // Null (logged) when the engine has no graphics.
    static std::unique_ptr<LightProbe> create(Engine* engine);
    ~LightProbe();
    LightProbe(const LightProbe&) = delete;
    LightProbe& operator=(const LightProbe&) = delete;

    // Refreshes the next face of both cubes with `entity` and its subtree seen from
    // `transform`. A null entity changes nothing, not even which face comes next.
    void update(Entity* entity, const Mat4& transform);

    // The face (0..5) the last update refreshed; 0 before the first.
    uint64_t faceCounter() const;

    // These accept a null probe (not created yet): false and empty textures.
    static bool isUpdating(const LightProbe* probe);
    static Texture irradianceTexture(const LightProbe* probe);
    static Texture environmentTexture(const LightProbe* probe);

private:
    LightProbe();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
