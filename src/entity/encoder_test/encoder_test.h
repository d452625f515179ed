#pragma once
// Mirn::EncoderTest: a demanding test picture for video encoders (entity type 9): a moving,
// colourful procedural pattern on a unit sphere at the entity's transform (around the viewer when
// left at the origin), changing everywhere every frame at the settings' speed, with optional
// flickering random noise. The pattern is a function of the time accumulated since the entity was
// created, so speed 0 freezes it and noise 0 adds nothing random. (The encoder test capture source
// renders a picture of its own; this is the scene entity.)
//
// Render thread only. Without graphics services the entity only counts time.

#include <memory>

#include "entity/entity.h"

namespace Mirn {

class EncoderTest final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 9.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    EncoderTest(Engine* engine, Config::EntitySettings* settings);
    ~EncoderTest() override;

    const char* getTypeName() const override { return "Encoder Test"; }
    const char* getIcon() const override { return "\xEE\xA0\x9D"; }  // U+E81D
    // Adds the frame's time step to the accumulated time.
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // Seconds accumulated since creation.
    double accumulatedTime() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
