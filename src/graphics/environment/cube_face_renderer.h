#pragma once
// Mirn::CubeFaceRenderer: the six faces of a cube camera (the cubemap entity) around one point,
// every face cleared to opaque black and drawn with chosen entities only, as one cube texture of
// RGBA faces with linear filtering. It is the environment cube's face pass (environment_cube.h,
// shared with the light probe) without the engine's sky: a world direction (x, y, z) seen from
// the capture transform is found at the cube-map direction (x, -y, -z).
//
// The face side is clamped to 1 .. the GL's cube-map limit with a warning (sides come from
// project files). The texture is a shared handle: a reader may keep it after the renderer is gone.
//
// Render thread only, with the GL context current.

#include <cstdint>
#include <memory>

#include "common/settings_enums.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

class Engine;
class Entity;
class EnvironmentCube;

class CubeFaceRenderer {
public:
    // Null (logged) when the engine has no graphics.
    static std::unique_ptr<CubeFaceRenderer> create(Engine* engine, int32_t side);
    ~CubeFaceRenderer();
    CubeFaceRenderer(const CubeFaceRenderer&) = delete;
    CubeFaceRenderer& operator=(const CubeFaceRenderer&) = delete;

    // Draws the entities (with their children) into face `face` (0..5) or, for any other value,
    // all six, seen from `transform`; `eye` left or right makes a one-eye pass of that eye. An
    // empty list changes nothing.
    void renderCube(Slice<Entity* const> entities, const Mat4& transform, StereoEye eye, int32_t face);

    const Texture& cubeTexture() const;
    int32_t side() const;

private:
    explicit CubeFaceRenderer(std::unique_ptr<EnvironmentCube> cube);
    std::unique_ptr<EnvironmentCube> cube_;
};

}  // namespace Mirn
