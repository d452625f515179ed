/*
 * Wraps one environment cube, made with a clamped side, and forwards the drawing and the queries
 * to it.
 */
#include "graphics/environment/cube_face_renderer.h"

#include <algorithm>

#include "graphics/environment/environment_cube.h"
#include "utils/log.h"

namespace Mirn {

CubeFaceRenderer::CubeFaceRenderer(std::unique_ptr<EnvironmentCube> cube) : cube_(std::move(cube)) {}

// Defined here because unique_ptr needs the complete EnvironmentCube to delete it, and the header
// only declares that type.
CubeFaceRenderer::~CubeFaceRenderer() = default;

std::unique_ptr<CubeFaceRenderer> CubeFaceRenderer::create(Engine* engine, int32_t side) {
    const int32_t limit = max_cube_size();
    // A side of 0 or -5 becomes 1; one above the limit becomes the limit.
    const int32_t clamped = std::clamp(side, 1, limit);
    if (clamped != side) MIRN_LOG_WARN("Cube face side %d clamped to %d (1..%d)", side, clamped, limit);
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(engine, clamped, false);
    if (!cube) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<CubeFaceRenderer>(new CubeFaceRenderer(std::move(cube)));
}

void CubeFaceRenderer::renderCube(Slice<Entity* const> entities, const Mat4& transform, StereoEye eye, int32_t face) {
    cube_->renderFaces(entities, transform, eye, face);
}

const Texture& CubeFaceRenderer::cubeTexture() const { return cube_->texture(); }

int32_t CubeFaceRenderer::side() const { return cube_->size(); }

}  // namespace Mirn
