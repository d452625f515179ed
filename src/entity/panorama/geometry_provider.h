#pragma once
// Mirn::GeometryProvider: a surface onto which the video cube projects its cameras, as meshes
// with transforms in the panorama's local frame (plus, for depth-estimating providers, a depth
// texture that pushes a unit-sphere mesh out per direction). The settings' `geometry` selects
// one by the type its name record reports. Mirn::Sphere is the sphere at the stitch distance.
// Render thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/mesh/mesh_factory.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Engine;
class Entity;
struct UpdateContext;
namespace Config {
struct PanoramaVideoSettings;
}

struct MeshWithTransform {
    Mesh mesh;  // may be empty: then it is not drawn
    Mat4 transform = mat4_identity();
};

struct GeometryProviderName {
    const char* name = "";
    int32_t type = 0;  // a Mirn::GeometryType value
};

class GeometryProvider {
public:
    virtual ~GeometryProvider() = default;
    // `textures` are the stream pictures of this frame, handed over.
    virtual void update(UpdateContext* context, Config::PanoramaVideoSettings* settings, const Mat4& world,
                        std::vector<Texture> textures, Entity* owner) = 0;
    virtual Texture getDepthTexture() = 0;
    virtual std::vector<MeshWithTransform> getMeshWithTransforms(Config::PanoramaVideoSettings* settings) = 0;
    virtual void drawGui(Config::PanoramaVideoSettings* settings) = 0;
    virtual void drawExtraGui(Config::PanoramaVideoSettings* /*settings*/) {}
    virtual GeometryProviderName getName() const = 0;
    virtual void drawDebugOverlay(const Mat4& modelViewProjection, const Mat4& world) = 0;
    virtual bool isValid() const = 0;
};

// A unit sphere (the mesh factory's equirectangular sphere, 20 rings by 40 segments) scaled to
// the settings' `stitch_distance`.
class Sphere final : public GeometryProvider {
public:
    struct New {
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

// diag(r, r, r, 1).
Mat4 stitch_sphere_transform(float radius);

}  // namespace Mirn
