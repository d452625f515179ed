#pragma once
// Mirn::Sphere: the geometry provider of type `sphere` (0, "Sphere"): the mesh factory's
// equirectangular unit sphere (shared by every sphere provider through the factory's cache)
// scaled to the settings' `stitch_distance`. Its "Radius" slider edits that distance; the
// transform follows it at the next update. Render thread only.

#include <memory>

#include "processing/geometry/geometry_provider.h"

namespace Mirn {

struct MeshGeneratorDesc;

class Sphere final : public GeometryProvider {
public:
    struct New {
        // Never fails; without an engine (or its mesh factory) the mesh stays empty.
        static Sphere create(Engine* engine, const Config::PanoramaVideoSettings& settings);
    };
    Sphere();
    ~Sphere() override;
    Sphere(Sphere&&) noexcept;
    Sphere& operator=(Sphere&&) noexcept;

    void update(UpdateContext* context, Config::PanoramaVideoSettings* settings, const Mat4& world,
                std::vector<Texture> textures, Entity* owner) override;
    Texture getDepthTexture() override { return Texture(); }
    std::vector<MeshWithTransform> getMeshWithTransforms(Config::PanoramaVideoSettings* settings) override;
    void drawGui(Config::PanoramaVideoSettings* settings) override;
    GeometryProviderName getName() const override { return {"Sphere", 0}; }
    void drawDebugOverlay(const Mat4& /*modelViewProjection*/, const Mat4& /*world*/) override {}
    bool isValid() const override { return impl_ != nullptr; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// diag(r, r, r, 1), every other entry 0.
Mat4 stitch_sphere_transform(float radius);
// The unit sphere's mesh (20 rings by 40 segments: the same (height, width) order as the GPU
// depth map's sphere).
MeshGeneratorDesc stitch_sphere_mesh();

}  // namespace Mirn
