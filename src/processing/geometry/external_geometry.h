#pragma once
// Mirn::ExternalGeometry: the geometry provider of type `external` (4, "External from Plugin"):
// a triangle mesh that a plug-in hands over. Until the first mesh arrives it returns one element
// with an empty mesh, which the video cube skips. Render thread only.

#include <cstdint>
#include <memory>

#include "processing/geometry/geometry_provider.h"

namespace Mirn {

// Plug-in geometry is refused above this many triangles (36 MiB of positions on the GPU): the
// count comes from outside and would otherwise size an allocation unchecked.
inline constexpr int64_t kMaxExternalGeometryTriangles = int64_t{1} << 20;

class ExternalGeometry final : public GeometryProvider {
public:
    struct New {
        // Never fails; the mesh is empty at creation.
        static ExternalGeometry create(Engine* engine);
    };
    ExternalGeometry();
    ~ExternalGeometry() override;
    ExternalGeometry(ExternalGeometry&&) noexcept;
    ExternalGeometry& operator=(ExternalGeometry&&) noexcept;

    void update(UpdateContext* context, Config::PanoramaVideoSettings* settings, const Mat4& world,
                std::vector<Texture> textures, Entity* owner) override;
    Texture getDepthTexture() override { return Texture(); }
    // Always one element: the current mesh (possibly empty) with the identity transform.
    std::vector<MeshWithTransform> getMeshWithTransforms(Config::PanoramaVideoSettings* settings) override;
    void drawGui(Config::PanoramaVideoSettings* /*settings*/) override {}
    GeometryProviderName getName() const override { return {"External from Plugin", 4}; }
    void drawDebugOverlay(const Mat4& /*modelViewProjection*/, const Mat4& /*world*/) override {}
    bool isValid() const override { return impl_ != nullptr; }

    // A triangle list in the panorama's local frame: 9 floats per triangle (x, y, z of three
    // vertices). Replaces the mesh with a new uncached position-only mesh and returns true; a
    // count of 0 gives a mesh without vertices. Refused with a warning, the previous mesh kept:
    // a count that is negative or not a multiple of 9, a null pointer with a count, more than
    // kMaxExternalGeometryTriangles triangles, and any infinite or NaN value.
    bool setMesh(const float* floats, int64_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
