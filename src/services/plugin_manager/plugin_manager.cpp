#include "services/plugin_manager/plugin_manager.h"

#include "engine/engine.h"
#include "entity/entity.h"
#include "modules/video_capture/capture_kind_info.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/plugin_impl/plugin_global_functions.h"
#include "services/plugin_manager/plugin_manager_impl.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The types of a list that a generation offers, through a member pointer of the generation.
template <typename T>
using TypeList = std::vector<T> PluginLibraryGeneration::*;

template <typename T>
const T* find_current(const PluginManager::PluginList& list, TypeList<T> types, const std::string& id) {
    for (const auto& plugin : list) {
        for (const T& type : plugin->current().*types) {
            if (type.uuid == id) return &type;
        }
    }
    return nullptr;
}

template <typename T>
const T* find_version(const PluginManager::PluginList& list, TypeList<T> types, const std::string& id,
                      uint32_t generation) {
    for (const auto& plugin : list) {
        const PluginLibraryGeneration* g = plugin->generation(generation);
        if (g == nullptr) continue;
        for (const T& type : g->*types) {
            if (type.uuid == id) return &type;
        }
    }
    return nullptr;
}

template <typename T>
const T* find_in(const PluginManager::Impl& m, TypeList<T> types, const std::string& id) {
    if (const T* found = find_current(m.programPlugins, types, id)) return found;
    return find_current(m.projectPlugins, types, id);
}

template <typename T>
const T* find_version_in(const PluginManager::Impl& m, TypeList<T> types, const std::string& id, uint32_t generation) {
    if (const T* found = find_version(m.programPlugins, types, id, generation)) return found;
    return find_version(m.projectPlugins, types, id, generation);
}

template <typename T>
void append_all(const PluginManager::PluginList& list, TypeList<T> types, std::vector<const T*>& out) {
    for (const auto& plugin : list) {
        for (const T& type : plugin->current().*types) out.push_back(&type);
    }
}

// The plug-in entities of a tree, parents before children.
void collect_in_use(const Entity* entity, std::unordered_map<std::string, uint32_t>& inUse) {
    if (entity == nullptr) return;
    if (const auto* typed = dynamic_cast<const PluginTypedEntity*>(entity)) {
        auto [it, added] = inUse.emplace(typed->typeId(), typed->pluginGeneration());
        if (!added && typed->pluginGeneration() < it->second) it->second = typed->pluginGeneration();
    }
    for (const auto& child : entity->getChildren()) collect_in_use(child.get(), inUse);
}

}  // namespace

PluginManager PluginManager::New::create(ComChannelManager* comChannels,
                                         const std::vector<std::pair<std::string, std::string>>& params) {
    PluginManager manager;
    manager.impl_ = std::make_unique<Impl>();
    fill_plugin_global_functions(&manager.impl_->globals, comChannels);
    const uint64_t now = time_now_ns();
    for (const auto& [key, value] : params) {
        if (manager.impl_->params.count(key) != 0) continue;  // the first value of a key wins
        PluginParam param;
        param.value.assign(value.begin(), value.end());
        param.value.push_back(0);
        param.time = now;
        manager.impl_->params.emplace(key, std::move(param));
    }
    return manager;
}

PluginManager::PluginManager() = default;
PluginManager::PluginManager(PluginManager&&) noexcept = default;
PluginManager& PluginManager::operator=(PluginManager&& other) noexcept {
    if (this != &other) {
        impl_.reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

PluginManager::~PluginManager() {
    if (!impl_) return;
    const bool hotReload = impl_->hotReload;
    // Project plug-ins go before the program plug-ins they may build on; each unloads its
    // libraries (and deletes its own copies).
    impl_->projectPlugins.clear();
    impl_->programPlugins.clear();
    if (hotReload) delete_hot_reload_copies(hot_reload_folder());
}

void PluginManager::setEntityFactory(EntityKindInfo::Create factory) {
    if (impl_) impl_->entityFactory = std::move(factory);
}

void PluginManager::update(Engine& engine) {
    if (!impl_ || !impl_->hotReload) return;
    std::unordered_map<std::string, uint32_t> inUse;
    SceneManager& scenes = engine.sceneManager();
    if (scenes) {
        for (const auto& scene : scenes.getScenes()) collect_in_use(scene->getRootEntity(), inUse);
    }
    pruneOldGenerations(impl_->programPlugins, inUse);
    pruneOldGenerations(impl_->projectPlugins, inUse);
}

void PluginManager::pruneOldGenerations(PluginList& list, const std::unordered_map<std::string, uint32_t>& inUse) {
    for (auto& plugin : list) {
        std::vector<PluginLibraryGeneration>& older = plugin->olderGenerations();
        std::vector<bool> keep(older.size(), false);
        for (size_t i = 0; i < older.size(); ++i) {
            for (const RegisteredEntityType& type : older[i].entityTypes) {
                const auto it = inUse.find(type.uuid);
                if (it != inUse.end() && it->second <= older[i].generation) keep[i] = true;
            }
        }
        // Last to first, so that the generations still kept stay in their order.
        for (size_t i = older.size(); i-- > 0;) {
            if (!keep[i]) older.erase(older.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void PluginManager::syncKinds(Engine& engine) {
    if (!impl_) return;
    EntityKindRegistry& entityKinds = engine.entityKinds();
    CaptureKindRegistry& captureKinds = engine.captureKinds();
    for (const std::string& id : impl_->entityKindIds) entityKinds.removePlugin(id);
    for (const std::string& id : impl_->captureKindIds) captureKinds.removePlugin(id);
    impl_->entityKindIds.clear();
    impl_->captureKindIds.clear();
    // The first registration of an id is the one look-ups find; later copies are not listed.
    for (const RegisteredEntityType* type : allEntityTypes()) {
        if (entityKinds.findPlugin(type->uuid) != nullptr) continue;
        EntityKindInfo info;
        info.typeName = type->uuid;
        info.displayName = type->name;
        info.icon = "\xEF\x84\xAE";  // U+F12E
        info.create = impl_->entityFactory;
        if (register_plugin_entity_kind(entityKinds, std::move(info))) impl_->entityKindIds.push_back(type->uuid);
    }
    for (const RegisteredVideoCaptureType* type : allVideoCaptureTypes()) {
        if (captureKinds.findPlugin(type->uuid) != nullptr) continue;
        CaptureKindInfo info;
        info.typeName = type->uuid;
        info.displayName = type->name;
        if (register_plugin_capture_kind(captureKinds, std::move(info))) impl_->captureKindIds.push_back(type->uuid);
    }
}

const RegisteredEntityType* PluginManager::lookupEntityType(const std::string& id) const {
    return impl_ ? find_in(*impl_, &PluginLibraryGeneration::entityTypes, id) : nullptr;
}
const RegisteredEntityType* PluginManager::lookupEntityTypeVersion(const std::string& id, uint32_t generation) const {
    return impl_ ? find_version_in(*impl_, &PluginLibraryGeneration::entityTypes, id, generation) : nullptr;
}
const RegisteredEntityType* PluginManager::lookupGlobalEntityType(const std::string& id) const {
    return impl_ ? find_in(*impl_, &PluginLibraryGeneration::globalEntityTypes, id) : nullptr;
}
const RegisteredEntityType* PluginManager::lookupGlobalEntityTypeVersion(const std::string& id,
                                                                         uint32_t generation) const {
    return impl_ ? find_version_in(*impl_, &PluginLibraryGeneration::globalEntityTypes, id, generation) : nullptr;
}
const RegisteredVideoCaptureType* PluginManager::lookupVideoCaptureType(const std::string& id) const {
    return impl_ ? find_in(*impl_, &PluginLibraryGeneration::captureTypes, id) : nullptr;
}
const RegisteredVideoCaptureType* PluginManager::lookupVideoCaptureTypeVersion(const std::string& id,
                                                                               uint32_t generation) const {
    return impl_ ? find_version_in(*impl_, &PluginLibraryGeneration::captureTypes, id, generation) : nullptr;
}

std::string PluginManager::pluginPathOfEntityType(const std::string& id) const {
    if (impl_) {
        for (const PluginList* list : {&impl_->programPlugins, &impl_->projectPlugins}) {
            for (const auto& plugin : *list) {
                for (const RegisteredEntityType& type : plugin->current().entityTypes) {
                    if (type.uuid == id) return plugin->path();
                }
            }
        }
    }
    return "(not found)";
}

std::vector<const RegisteredEntityType*> PluginManager::allEntityTypes() const {
    std::vector<const RegisteredEntityType*> out;
    if (!impl_) return out;
    append_all(impl_->programPlugins, &PluginLibraryGeneration::entityTypes, out);
    append_all(impl_->projectPlugins, &PluginLibraryGeneration::entityTypes, out);
    return out;
}

std::vector<const RegisteredEntityType*> PluginManager::allEntityAndGlobalTypes() const {
    std::vector<const RegisteredEntityType*> out;
    if (!impl_) return out;
    for (const PluginList* list : {&impl_->programPlugins, &impl_->projectPlugins}) {
        for (const auto& plugin : *list) {
            for (const RegisteredEntityType& type : plugin->current().entityTypes) out.push_back(&type);
            for (const RegisteredEntityType& type : plugin->current().globalEntityTypes) out.push_back(&type);
        }
    }
    return out;
}

std::vector<const RegisteredVideoCaptureType*> PluginManager::allVideoCaptureTypes() const {
    std::vector<const RegisteredVideoCaptureType*> out;
    if (!impl_) return out;
    append_all(impl_->programPlugins, &PluginLibraryGeneration::captureTypes, out);
    append_all(impl_->projectPlugins, &PluginLibraryGeneration::captureTypes, out);
    return out;
}

const PluginManager::PluginList& PluginManager::programPlugins() const { return impl_->programPlugins; }
const PluginManager::PluginList& PluginManager::projectPlugins() const { return impl_->projectPlugins; }
PluginParamMap& PluginManager::pluginParams() { return impl_->params; }
MirnPluginGlobalFunctions_s* PluginManager::globalFunctions() { return impl_ ? &impl_->globals : nullptr; }
bool PluginManager::hotReload() const { return impl_ && impl_->hotReload; }

}  // namespace Mirn
