/*
 * Keeps one triangle mesh handed over from outside and returns it untransformed to the code that
 * draws the geometry. setMesh checks the incoming floats before it builds a GPU mesh and swaps the
 * new mesh in as its last step, so a refusal leaves the previous one in place.
 * getMeshWithTransforms returns whatever mesh is current and does not depend on update, which just
 * drops its textures. An object without state, default-constructed or moved from, answers with an
 * empty list or false.
 */
#include "processing/geometry/external_geometry.h"

#include <cmath>

#include "engine/engine.h"
#include "utils/log.h"

namespace Mirn {

struct ExternalGeometry::Impl {
    Engine* engine = nullptr;  // not owned: gives the mesh factory
    Mesh mesh;                 // the last mesh a plug-in handed over
};

ExternalGeometry::ExternalGeometry() = default;
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to destroy it.
ExternalGeometry::~ExternalGeometry() = default;
ExternalGeometry::ExternalGeometry(ExternalGeometry&&) noexcept = default;
ExternalGeometry& ExternalGeometry::operator=(ExternalGeometry&&) noexcept = default;

ExternalGeometry ExternalGeometry::New::create(Engine* engine) {
    ExternalGeometry geometry;
    geometry.impl_ = std::make_unique<Impl>();
    geometry.impl_->engine = engine;
    return geometry;
}

void ExternalGeometry::update(UpdateContext* /*context*/, Config::PanoramaVideoSettings* /*settings*/,
                              const Mat4& /*world*/, std::vector<Texture> textures, Entity* /*owner*/) {
    textures.clear();
}

std::vector<MeshWithTransform> ExternalGeometry::getMeshWithTransforms(Config::PanoramaVideoSettings* /*settings*/) {
    if (!impl_) return {};
    return {MeshWithTransform{impl_->mesh, mat4_identity()}};
}

bool ExternalGeometry::setMesh(const float* floats, int64_t count) {
    if (!impl_) return false;
    if (count < 0 || count % 9 != 0) {
        MIRN_LOG_WARN("External geometry refused: %lld floats are no whole number of triangles (9 floats each)",
                      static_cast<long long>(count));
        return false;
    }
    if (count > 0 && floats == nullptr) {
        MIRN_LOG_WARN("External geometry refused: no floats for a count of %lld", static_cast<long long>(count));
        return false;
    }
    // The largest accepted count is 1,048,576 x 9 = 9,437,184 floats.
    if (count / 9 > kMaxExternalGeometryTriangles) {
        MIRN_LOG_WARN("External geometry refused: %lld triangles, at most %lld", static_cast<long long>(count / 9),
                      static_cast<long long>(kMaxExternalGeometryTriangles));
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        if (!std::isfinite(floats[i])) {
            MIRN_LOG_WARN("External geometry refused: value %lld is not finite", static_cast<long long>(i));
            return false;
        }
    }
    // Without an engine or mesh factory the call fails without a warning, as it does below when no
    // valid mesh comes back.
    if (impl_->engine == nullptr || !impl_->engine->meshFactory()) return false;
    // The cap keeps the count within the slice's 32-bit length.
    const FloatSlice positions(count > 0 ? floats : nullptr, static_cast<int32_t>(count));
    Mesh mesh = impl_->engine->meshFactory().createVert(positions, MeshPrimitive::Triangles);
    if (!mesh.valid()) return false;
    impl_->mesh = std::move(mesh);  // the previous mesh goes with its last user
    return true;
}

}  // namespace Mirn
