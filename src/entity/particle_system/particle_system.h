#pragma once
// Mirn::ParticleSystem: the entity kind that simulates and draws a cloud of particles entirely on
// the GPU (entity type 20). Every frame one compute dispatch advances every particle in a storage
// buffer of 64-byte records (spawning on a shell around the spawn point, ageing, attractors, drag,
// gravity) and one draw reads the same buffer, as points or as eye-facing textured quads. The
// particles never come back to the CPU.
//
// The state (buffer, shaders, textures) is built for a particle count and a render mode and built
// again when either changes; the first update after a build, or after "Re-Init Particles", spreads
// the births over one average lifetime. Settings from files are made safe to use: the count is
// clamped, short colour and size lists give constants, attractors past five are ignored.
//
// Render thread only. Without graphics services (an engine without GL) the entity keeps its
// settings and does nothing else.

#include <memory>

#include "entity/entity.h"

namespace Mirn {

class Ssbo;
namespace Config {
struct ParticleSystemSettings;
}

class ParticleSystem final : public Entity {
public:
    struct Impl;

    // The entity factory's function for entity type 20.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    ParticleSystem(Engine* engine, Config::EntitySettings* settings);
    ~ParticleSystem() override;

    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // ---- What the editor's buttons do, and state for tests and tools.
    // The next update replaces every particle and spreads their births ("Re-Init Particles").
    void reinitialise();
    void setPaused(bool paused);
    // The particle buffer (null without graphics), the count and mode it was built for.
    Ssbo* particleBuffer() const;
    int32_t particleCount() const;
    bool quadMode() const;
    // How many times the state was built (creation included).
    int32_t buildCount() const;

private:
    Config::ParticleSystemSettings* particleSettings() const;
    void build();

    std::unique_ptr<Impl> impl_;
    int32_t builds_ = 0;
};

}  // namespace Mirn
