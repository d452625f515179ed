#pragma once
// Mirn::ModelGeometry: the geometry provider of type `model` (3, "Model"). The stitching
// surface is built from the records of the settings' `model_geometry_settings.models`: boxes,
// spheres and quads (the mesh factory's built-in "cube", "sphere" and "quad") and OBJ models
// loaded from files, each placed by its own position, rotation and scale, or by the local
// matrix of another entity of the active scene.
//
// OBJ models are loaded once per provider and kept by `model_path` exactly as the settings write
// it (relative paths resolve against the project's folder), with their triangles for ray queries;
// entries stay until the provider goes, also after their record is deleted. A model whose mesh is
// missing is warned about once per path, not on every draw. Render thread only.

#include <memory>
#include <string>
#include <vector>

#include "math/ray.h"
#include "processing/geometry/geometry_provider.h"

namespace Mirn {

namespace Config {
struct ModelGeometryModelSettings;
}

class ModelGeometry final : public GeometryProvider {
public:
    struct New {
        // Never fails: takes the three built-in meshes and loads the settings' models.
        static ModelGeometry create(Engine* engine, const Config::PanoramaVideoSettings& settings);
    };
    ModelGeometry();
    ~ModelGeometry() override;
    ModelGeometry(ModelGeometry&&) noexcept;
    ModelGeometry& operator=(ModelGeometry&&) noexcept;

    void update(UpdateContext* context, Config::PanoramaVideoSettings* settings, const Mat4& world,
                std::vector<Texture> textures, Entity* owner) override;
    Texture getDepthTexture() override { return Texture(); }
    // One element per record that yields a mesh, in the order of `models`.
    std::vector<MeshWithTransform> getMeshWithTransforms(Config::PanoramaVideoSettings* settings) override;
    // The model list editor.
    void drawGui(Config::PanoramaVideoSettings* settings) override;
    GeometryProviderName getName() const override { return {"Model", 3}; }
    void drawDebugOverlay(const Mat4& /*modelViewProjection*/, const Mat4& /*world*/) override {}
    bool isValid() const override { return impl_ != nullptr; }

    // Loads every record of type `model` whose path is not loaded yet. An empty path warns "No
    // model path specified"; a file that cannot be read or parsed, or holds no triangle, logs
    // "Failed to load model" with the full path and is tried again on the next call.
    void loadMeshes(const std::vector<Config::ModelGeometryModelSettings>& models);
    // The triangles (model space) loaded for a `model_path`; null when it is not loaded.
    const std::vector<Triangle>* getTriangles(const std::string& path) const;

private:
    struct Impl;
    // One record's controls inside its tree node.
    void drawRecord(Config::ModelGeometryModelSettings& record, float distanceToFloor);

    std::unique_ptr<Impl> impl_;
};

// "Set As Calibrated Floor": the quad at y = the rig's distance to the floor, turned 90 degrees
// about x (lying flat) and scaled 100 in every axis.
void place_quad_as_floor(Config::ModelGeometryModelSettings& record, float distanceToFloor);

// T(position) R(rotation) S(scale) of a record: its shape space in the panorama's local frame.
Mat4 model_entry_matrix(const Config::ModelGeometryModelSettings& entry);

}  // namespace Mirn
