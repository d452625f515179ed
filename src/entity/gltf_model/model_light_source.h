#pragma once
// Mirn::ModelLightSource: one punctual light (directional, point or spot) for the glTF models of
// its entity tree (entity type 4). It draws nothing; every update turns its settings and world
// transform into a ModelLight record, which the models read when they draw.
//
// Render thread only.

#include <cstdint>
#include <memory>

#include "entity/entity.h"

namespace Mirn {

namespace Config {
struct ModelLightSourceSettings;
}

struct ModelLight {
    int32_t type = 0;  // 0 directional, 1 point, 2 spot
    Vec3 position;     // world
    Vec3 direction;    // world, unit length: the entity's -z axis
    Vec3 color;        // linear
    float intensity = 0.0f;
    float range = 0.0f;  // negative: unlimited
    float spot_inner_angle = 0.0f;  // radians
    float spot_outer_angle = 0.0f;  // radians
};

// The light of a source placed by world matrix `world` with those settings.
ModelLight model_light_from(const Config::ModelLightSourceSettings& s, const Mat4& world);

class ModelLightSource final : public Entity {
public:
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    ModelLightSource(Engine* engine, Config::EntitySettings* settings);
    ~ModelLightSource() override;

    const char* getTypeName() const override;  // "Model Light Source"
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    ModelLight getLight() const { return light_; }

private:
    ModelLight light_;  // zeroed until the first update
};

}  // namespace Mirn
