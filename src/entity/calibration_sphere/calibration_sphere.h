#pragma once
// Mirn::CalibrationSphere: a wireframe reference for alignment work (entity type 10), drawn at the
// entity's transform in every pass that draws entities (off-screen camera passes included):
// either a unit sphere with a fine and a coarse latitude/longitude grid and its centre lines, each
// in its own colour, or a segmented cylinder of a given aspect in one colour. The line meshes come
// from the shared mesh factory and are rebuilt only when the geometry, a show switch, a grid angle,
// a segment count or the aspect changed; colours are read at draw time.
//
// Grid angles from a hand-edited file are clamped to 1..180 degrees (a 0 would divide by zero).
// Without settings (the ImDraw test's child) the record's defaults are drawn.
//
// Render thread only. Without graphics services the entity draws nothing.

#include <memory>

#include "entity/entity.h"
#include "math/vec.h"

namespace Mirn {

class Mesh;
namespace Config {
struct CalibrationSphereSettings;
}

// Latitude and longitude divisions of a sphere grid with lines every `angleDegrees` (clamped to
// 1..180): (180 / angle, 360 / angle), integer division.
Vec2i calibration_grid_divisions(int32_t angleDegrees);

class CalibrationSphere final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 10; `settings` may be null.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    CalibrationSphere(Engine* engine, Config::EntitySettings* settings);
    ~CalibrationSphere() override;

    const char* getTypeName() const override { return "Calibration Sphere"; }
    const char* getIcon() const override { return "\xEE\xA1\xB7"; }  // U+E877
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // Remakes the meshes from the settings (the property editor calls it after a change).
    void rebuildMeshes();
    // The meshes as built: fine grid, coarse grid, centre lines (or the whole cylinder).
    const Mesh& fineGridMesh() const;
    const Mesh& coarseGridMesh() const;
    const Mesh& centerMesh() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
