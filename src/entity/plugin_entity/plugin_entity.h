#pragma once
// Mirn::PluginEntity: the scene entity through which a plug-in entity type lives in a scene. Its
// settings name the type by `type_id`; the entity finds the registration in the engine's plug-in
// manager, keeps the plug-in's instance pointer (what the type's init wrote) and drives the five
// phase callbacks every frame: init once, update, draw (per view), gui (in its property panel)
// and shutdown at the end. Each callback receives its phase record, filled with the host
// functions (plugin_host_functions.h), while the thread's call context names this entity.
//
// It carries the plug-in's state across a library reload: when the registration of its type has
// a newer library generation than the one it was initialised with, the old library's save_state
// fills a buffer of the old registration's state_size, shutdown runs, then the new library's init
// and load_state receive that same buffer.
//
// A fault inside a callback (see platform/guarded_call.h) is contained: the user is asked whether
// to close the program (the host hooks; no one to ask means "no"); on "no" the entity is marked
// crashed, its callbacks are never called again (not even shutdown), and its panel offers
// "Reload Plugin". A plug-in that reports its own failure (set_has_crashed) still gets
// save_state and shutdown.
//
// A record whose type is not loaded still makes an entity ("Unknown Plugin Entity"); its settings
// stay as loaded and are saved unchanged, and no callback runs. The same class serves the global
// entity instances of the plug-in manager (global = true), which live outside every scene.
//
// Render thread only. The trap: callbacks point into a loaded library, so an entity calls only
// registrations of the generation it initialised (or, in update, the newest after re-initialising);
// the manager keeps an older generation loaded while any entity still holds it.

#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

struct PluginApiState;
struct PluginCallContext;

class PluginEntity final : public Entity, public HasRawRecorder, public PluginTypedEntity {
public:
    struct New {
        // Constructs the entity and runs init. `global`: an instance outside every scene, typed
        // by a global entity type.
        static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings, bool global);
    };
    PluginEntity(Engine* engine, Config::EntitySettings* settings, bool global);
    // Shutdown with the registration of its generation (skipped for a crashed plug-in).
    ~PluginEntity() override;

    // The registration's name (the crash title while crashed), or "Unknown Plugin Entity" when
    // its type is not loaded.
    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    const std::string& typeId() const override;
    uint32_t pluginGeneration() const override;
    const std::vector<SharedImageCallback>& registeredImageCallbacks() const override;
    const std::vector<SharedShutdownCallback>& registeredShutdownCallbacks() const override;
    void startRecordedDataPlayback(const Config::EntitySettings& settings,
                                   const RegisteredEntityType* registration) override;

    // The recorder of the plug-in's own data; null unless its type replays recorded data.
    RawRecorder* getRawRecorder() override;

    void* instance() const;
    const std::vector<uint8_t>& savedState() const;
    bool crashed() const;
    PluginApiState& apiState() const { return *state_; }
    // "Reload Plugin": clears the crash and initialises again.
    void reloadAfterCrash();

private:
    void init();
    void shutdown(const RegisteredEntityType* registration);
    const RegisteredEntityType* lookup() const;
    const RegisteredEntityType* lookupVersion(uint32_t generation) const;
    PluginManager* manager() const;
    // The thread's call context for a phase of this entity (entity, options, parameter map).
    PluginCallContext callContext();

    std::unique_ptr<PluginApiState> state_;
};

}  // namespace Mirn
