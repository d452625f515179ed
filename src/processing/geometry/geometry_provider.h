#pragma once
// Mirn::GeometryProvider: a surface onto which the video cube projects its cameras, as meshes
// with transforms in the panorama's local frame (plus, for depth-estimating providers, a depth
// texture that pushes a unit-sphere mesh out per direction). The video cube keeps one provider
// of each kind, in the order sphere, GPU auto, model, external, and the settings' `geometry`
// selects the first whose name record reports that type.
//
// Every concrete provider is a handle with one owning pointer to its implementation: movable (the
// source becomes empty, isValid() false), not copyable. Render thread only.

#include <cstdint>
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
    Mesh mesh;                        // may be empty: then it is not drawn
    Mat4 transform = mat4_identity();  // column-major; the cube's `mesh_transform`
};

struct GeometryProviderName {
    const char* name = "";  // constant or provider-owned text, valid while the provider lives
    int32_t type = 0;       // a Mirn::GeometryType value; never 2 (`auto`)
};

class GeometryProvider {
public:
    virtual ~GeometryProvider() = default;
    // `textures` are the stream pictures of this frame in the cube's stream order, handed over:
    // the provider releases them before it returns.
    virtual void update(UpdateContext* context, Config::PanoramaVideoSettings* settings, const Mat4& world,
                        std::vector<Texture> textures, Entity* owner) = 0;
    // Empty for every provider that does not estimate depth.
    virtual Texture getDepthTexture() = 0;
    virtual std::vector<MeshWithTransform> getMeshWithTransforms(Config::PanoramaVideoSettings* settings) = 0;
    // Controls right after the cube's "Show Stitch Zones" check box.
    virtual void drawGui(Config::PanoramaVideoSettings* settings) = 0;
    // Further controls in the cube's advanced stitching section.
    virtual void drawExtraGui(Config::PanoramaVideoSettings* /*settings*/) {}
    virtual GeometryProviderName getName() const = 0;
    // After the cube has drawn the meshes.
    virtual void drawDebugOverlay(const Mat4& modelViewProjection, const Mat4& world) = 0;
    virtual bool isValid() const = 0;
};

}  // namespace Mirn
