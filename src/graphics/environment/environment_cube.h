#pragma once
// Mirn::EnvironmentCube: the scene around one point rendered into the six faces of a cube-map
// texture. Face k (0..5) looks from the capture point towards +Y, -Y, -X, +X, -Z, +Z of the
// capture transform and is stored in cube face k + 1 (GL -Y, +Y, -X, +X, +Z, -Z): a world
// direction (x, y, z) is found at the cube-map direction (x, -y, -z), the lookup every cube
// program of ours uses. Faces are square with a 90 degree field of view, reversed depth and no
// far plane.
//
// The cubemap entity renders all six faces at once; the light probe one face per update. The
// texture is a shared handle: a reader may keep it after the cube is gone.
//
// Render thread only, with the GL context current.

#include <array>
#include <cstdint>
#include <memory>

#include "common/settings_enums.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

class Engine;
class Entity;

// The largest cube-map face the GL allows (at least 1).
int32_t max_cube_size();

// The projection and the view of face k (0..5) as one matrix, P x V_k. A k outside 0..5 is a
// programming error.
Mat4 environment_face_matrix(int32_t k);
// Its two factors: V_k, the rotation that turns face k's direction into the view's -z (the cube's
// centre at the origin), and P, the 90-degree projection every face shares. Entities drawn into a
// face get them apart as a desktop view gives them (DrawContext).
Mat4 environment_face_view(int32_t k);
Mat4 environment_face_projection();

class EnvironmentCube {
public:
    static constexpr int32_t kFaces = 6;

    // A cube of `size` x `size` RGBA faces, each cleared to opaque black. A size below 1 or
    // above the GL limit for cube maps, or an engine without graphics, is logged and gives null.
    // Without `withBackground` the faces show the entities alone over opaque black (a camera's
    // view of chosen entities), not the engine's cube-map background.
    static std::unique_ptr<EnvironmentCube> create(Engine* engine, int32_t size, bool withBackground = true);
    ~EnvironmentCube();
    EnvironmentCube(const EnvironmentCube&) = delete;
    EnvironmentCube& operator=(const EnvironmentCube&) = delete;

    // Draws the entities (each with its children) into face `face` (0..5), or into all six for
    // any other value, seen from `transform`, over the engine's cube-map background centred on
    // the capture point. `drawMode` left or right draws only what that eye shows. An empty
    // list draws nothing: the faces keep their contents.
    void renderFaces(Slice<Entity* const> entities, const Mat4& transform, StereoEye drawMode, int32_t face);

    const Texture& texture() const;
    int32_t size() const;

private:
    EnvironmentCube();
    // `view`: the face's view of the world (V_k x the inverse of the capture transform).
    void drawFace(int32_t k, Slice<Entity* const> entities, const Mat4& view, StereoEye drawMode);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
