#pragma once
// Mirn::GltfModel: the entity kind that shows a glTF 2.0 model (entity type 3). It loads its file
// (gltf_loader.h) into meshes and textures, plays every animation in a loop, can be lit by the
// environment through a light probe, carries collision shapes for physics plug-ins, and can be a
// clone of another model: a clone keeps no data and is drawn by its source as one more instance
// of every primitive (one instanced draw per primitive for the model and all its clones).
//
// Shading is glTF 2.0 metallic-roughness with up to 10 lights from the tree's ModelLightSource
// entities (four default directional lights when there is none), see gltf_model_draw.cpp.
//
// Render thread only. Clones register with their source during the update (`collecting`); a
// deferred call, run after every scene was updated, hands that set to the draw (`drawn`). A model
// removes itself from every other model's sets when it is destroyed, so the sets never hold a
// dangling entity. Without graphics services the entity keeps its settings and draws nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/steerable_entities.h"

namespace Mirn {

struct GltfModelData;
namespace Config {
struct GltfModelSettings;
struct GltfModelCollider;
}  // namespace Config

class GltfModel final : public Entity, public ReloadableModel {
public:
    struct Impl;

    // The entity factory's function for entity type 3.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    GltfModel(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl);
    ~GltfModel() override;

    const char* getTypeName() const override;  // "Model"
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // ReloadableModel: loads another file (resolved against the project folder); false, and
    // nothing changes, when no regular file is there. The clock, probe and other settings stay.
    bool loadFile(Config::EntitySettings& record, const std::string& path) override;

    // Followed through the clone links to the model that holds the data (a loop ends the walk);
    // null / false without settings.
    const std::vector<Config::GltfModelCollider>* getColliders() const;
    bool isDynamic() const;

    void registerInstance(GltfModel* clone);
    void unregisterInstance(GltfModel* clone);

    // ---- State for tests and tools.
    GltfModelData& modelData();
    double clock() const;
    size_t drawnInstanceCount() const;  // clones drawn this frame
    int32_t lastDrawCalls() const;       // instanced draws of the last doDraw
    int32_t lastLightCount() const;      // lights of the last doDraw
    bool showColliders() const;
    void setShowColliders(bool show);

private:
    Config::GltfModelSettings* modelSettings() const;
    void reload(const std::string& resolvedPath);
    void rebuildShader();
    const GltfModel* dataHolder() const;
    void drawGuiNode(int32_t id, int32_t depth);
    void drawGuiColliders(Config::GltfModelSettings& s);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
