#include "entity/plugin_entity/plugin_entity.h"

#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "utils/log.h"

namespace Mirn {

std::unique_ptr<Entity> PluginEntity::New::create(Engine* engine, Config::EntitySettings* settings, bool global) {
    auto entity = std::make_unique<PluginEntity>(engine, settings, global);
    entity->init();
    return entity;
}

PluginEntity::PluginEntity(Engine* engine, Config::EntitySettings* settings, bool global)
    : Entity(engine, settings), global_(global) {
    if (settings != nullptr) typeId_ = settings->typeData.plugin_entity.type_id;
}

PluginEntity::~PluginEntity() {
    if (initialised_) shutdown(lookupVersion(generation_));
}

PluginManager* PluginEntity::manager() const {
    Engine* engine = getEngine();
    if (engine == nullptr || !*engine) return nullptr;
    PluginManager& plugins = engine->pluginManager();
    return plugins ? &plugins : nullptr;
}

const RegisteredEntityType* PluginEntity::lookup() const {
    PluginManager* m = manager();
    if (m == nullptr) return nullptr;
    return global_ ? m->lookupGlobalEntityType(typeId_) : m->lookupEntityType(typeId_);
}

const RegisteredEntityType* PluginEntity::lookupVersion(uint32_t generation) const {
    PluginManager* m = manager();
    if (m == nullptr) return nullptr;
    return global_ ? m->lookupGlobalEntityTypeVersion(typeId_, generation)
                   : m->lookupEntityTypeVersion(typeId_, generation);
}

void PluginEntity::init() {
    const RegisteredEntityType* registration = lookup();
    if (registration == nullptr) return;
    generation_ = registration->generation;
    initialised_ = true;
    Config::PluginEntitySettings* settings =
        getSettings() != nullptr ? &getSettings()->typeData.plugin_entity : nullptr;
    if (settings != nullptr) {
        if (settings->type_name.empty()) settings->type_name = registration->name;
        if (settings->type_name != registration->name) {
            MIRN_LOG_WARN("Plugin name mismatch, found \"%s\", expected \"%s\"", settings->type_name.c_str(),
                          registration->name.c_str());
        }
    }
    if (registration->init != nullptr) {
        MirnPluginInitParams params{};
        registration->init(&params);
        instance_ = params.instance;
    }
    if (registration->loadState != nullptr && !savedState_.empty()) {
        MirnPluginStateBuffer state{instance_, savedState_.data(), static_cast<uint32_t>(savedState_.size()), 0};
        registration->loadState(&state);
    }
}

void PluginEntity::shutdown(const RegisteredEntityType* registration) {
    if (registration == nullptr) return;
    if (registration->saveState != nullptr) {
        savedState_.assign(registration->stateSize, 0);
        MirnPluginStateBuffer state{instance_, savedState_.data(), registration->stateSize, 0};
        registration->saveState(&state);
    }
    if (registration->shutdown != nullptr) {
        MirnPluginShutdownParams params{};
        params.instance = instance_;
        registration->shutdown(&params);
    }
}

const char* PluginEntity::getTypeName() const {
    if (const RegisteredEntityType* registration = lookupVersion(generation_)) return registration->name.c_str();
    return "Unknown Plugin Entity";
}

const char* PluginEntity::getIcon() const { return "\xEF\x84\xAE"; }  // U+F12E

void PluginEntity::doUpdate(UpdateContext* context, Mat4* world) {
    const RegisteredEntityType* registration = lookup();
    if (registration != nullptr && (!initialised_ || registration->generation != generation_)) {
        // The library was reloaded (or the type loaded after this entity was made): hand the
        // state over from the generation that was initialised to the newest.
        if (initialised_) shutdown(lookupVersion(generation_));
        instance_ = nullptr;
        init();
        registration = lookup();
    }
    if (registration == nullptr || registration->update == nullptr) return;
    MirnPluginUpdateParams params{};
    params.instance = instance_;
    if (world != nullptr) {
        for (int i = 0; i < 16; ++i) params.world[i] = world->m[i];
    }
    params.frame_time = context != nullptr ? context->deltaTime : 0.0;
    registration->update(&params);
}

}  // namespace Mirn
