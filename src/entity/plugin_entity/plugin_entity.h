#pragma once
// Mirn::PluginEntity: the scene entity through which a plug-in entity type lives in a scene. Its
// settings name the type by `type_id`; the entity finds the registration in the engine's plug-in
// manager, keeps the plug-in's instance pointer (what the type's init wrote), runs the type's
// callbacks, and carries the plug-in's state across a library reload: when the registration of
// its type has a newer library generation than the one it was initialised with, the old
// library's save_state fills a buffer of the old registration's state_size, shutdown runs, then
// the new library's init and load_state receive that same buffer.
//
// A record whose type is not loaded still makes an entity ("Unknown Plugin Entity"); its settings
// stay as loaded and are saved unchanged, and no callback runs.
//
// Render thread only. The trap: callbacks point into a loaded library, so an entity calls only
// registrations of the generation it initialised (or, in update, the newest after re-initialising);
// the manager keeps an older generation loaded while any entity still holds it.

#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

class PluginEntity final : public Entity, public PluginTypedEntity {
public:
    struct New {
        // Constructs the entity and runs init. `global`: an instance outside every scene, typed
        // by a global entity type.
        static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings, bool global);
    };
    PluginEntity(Engine* engine, Config::EntitySettings* settings, bool global);
    // Shutdown with the registration of its generation.
    ~PluginEntity() override;

    // The registration's name, or "Unknown Plugin Entity" when its type is not loaded.
    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;

    const std::string& typeId() const override { return typeId_; }
    uint32_t pluginGeneration() const override { return generation_; }
    void* instance() const { return instance_; }
    const std::vector<uint8_t>& savedState() const { return savedState_; }

private:
    void init();
    void shutdown(const RegisteredEntityType* registration);
    const RegisteredEntityType* lookup() const;
    const RegisteredEntityType* lookupVersion(uint32_t generation) const;
    PluginManager* manager() const;

    std::string typeId_;
    bool global_ = false;
    bool initialised_ = false;
    void* instance_ = nullptr;
    uint32_t generation_ = 0;
    std::vector<uint8_t> savedState_;
};

}  // namespace Mirn
