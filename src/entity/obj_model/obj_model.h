#pragma once
// Mirn::ObjModel: one Wavefront OBJ mesh, optionally with one picture as its texture, at the
// entity's transform (entity type 2, "Model (OBJ)"). It is shaded flat by a fixed light in clip
// space (the file's normals are not read) and drawn opaque in every pass that draws entities.
// Reading the file is the mesh factory's OBJ reader; paths are taken inside the open project's
// folder when relative.
//
// A model file that cannot be read, has no faces or does not parse logs "Failed to load model" with
// the path as the settings hold it; the entity keeps what it showed before and its texture is not
// loaded. Without a texture the model is black plus its shading.
//
// Render thread only. Without graphics services the entity keeps its settings and draws nothing.

#include <memory>

#include "entity/entity.h"

namespace Mirn {

class Mesh;
class Texture;

class ObjModel final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 2; loads the settings' model and texture.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    ObjModel(Engine* engine, Config::EntitySettings* settings);
    ~ObjModel() override;

    const char* getTypeName() const override { return "Model (OBJ)"; }
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // Loads the settings' "mesh" and then, when the mesh loaded and a "texture" is set, the
    // texture. False for an empty or failing mesh path.
    bool loadObj();
    const Mesh& mesh() const;
    const Texture& texture() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
