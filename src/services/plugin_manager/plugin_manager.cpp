/*
 * Holds the state behind the plug-in manager and answers questions about it: which plug-in offers
 * a type id, in which build, and which frame callbacks want an image. New::create makes the state,
 * loading fills the program and project lists, and syncKinds publishes their types to the engine's
 * registries. On each update the scene trees are walked afresh to collect image callbacks and the
 * oldest build still in use, which decides what old builds may be unloaded. Image dispatch works
 * from the list the last update left and may run beside it, so that list is locked. Release takes
 * everything down in a fixed order, instances before libraries.
 */
#include "services/plugin_manager/plugin_manager.h"

#include "engine/engine.h"
#include "entity/entity.h"
#include "modules/video_capture/capture_kind_info.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/plugin_impl/plugin_global_functions.h"
#include "services/plugin_manager/plugin_global_devices.h"
#include "services/plugin_manager/plugin_manager_impl.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/log.h"

#include <mutex>

namespace Mirn {

namespace {

// The types of a list that a generation offers, through a member pointer of the generation.
template <typename T>
using TypeList = std::vector<T> PluginLibraryGeneration::*;

// Looks only at the build each plug-in runs now. The first match in load order wins, and the
// result points into that plug-in's own list, so it must not be kept past the plug-in's unloading.
template <typename T>
const T* find_current(const PluginManager::PluginList& list, TypeList<T> types, const std::string& id) {
    for (const auto& plugin : list) {
        for (const T& type : plugin->current().*types) {
            if (type.uuid == id) return &type;
        }
    }
    return nullptr;
}

// Generation numbers count per plug-in: number 2 of one library has nothing to do with number 2 of
// another. So a plug-in that has the number but not the id is passed over and the search goes on.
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

// Program plug-ins come first, so a project plug-in that reuses one of their ids cannot take the
// id over.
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

// The pointers lead into the plug-ins' own lists; use them at once rather than store them across a
// reload or unload.
template <typename T>
void append_all(const PluginManager::PluginList& list, TypeList<T> types, std::vector<const T*>& out) {
    for (const auto& plugin : list) {
        for (const T& type : plugin->current().*types) out.push_back(&type);
    }
}

// The plug-in entities of a tree, parents before children.
void collect_plugin_entities(const Entity* entity, std::vector<const PluginTypedEntity*>& out) {
    if (entity == nullptr) return;
    // An entity that is no plug-in entity is left out, but its children are still visited, since
    // plug-in entities may sit below it.
    if (const auto* typed = dynamic_cast<const PluginTypedEntity*>(entity)) out.push_back(typed);
    for (const auto& child : entity->getChildren()) collect_plugin_entities(child.get(), out);
}

// "<id>:<index>" exactly: one colon, the id text, the index in decimal.
bool filter_matches(const std::string& filter, const std::string& id, int32_t index) {
    // With id "cam" and index 3 only "cam:3" matches: "cam:03" fails against the text "3", and
    // "cam" has no colon. An id that itself holds a colon can never match, because the filter
    // would then have two.
    const size_t colon = filter.find(':');
    if (colon == std::string::npos || filter.find(':', colon + 1) != std::string::npos) return false;
    return filter.compare(0, colon, id) == 0 && filter.compare(colon + 1, std::string::npos, std::to_string(index)) == 0;
}

// The callbacks of the last update's list whose filter names the stream, each under its lock.
void dispatch_image_callbacks(PluginManager::Impl& impl, const std::string& id, int32_t index, const Frame& frame) {
    // The list is copied so that its lock is free while plug-in code runs: a slow callback then
    // does not hold up the swap in update(), and the copied references keep the records alive if
    // that swap drops them meanwhile.
    std::vector<SharedImageCallback> callbacks;
    {
        auto list = impl.imageCallbacks.lock();
        callbacks = *list;
    }
    for (const SharedImageCallback& record : callbacks) {
        // Held until the callback returns, so whoever changes the record under this lock waits for
        // a running call to end. A record without a callback is skipped.
        auto locked = record->lock();
        if (locked->callback == nullptr || !filter_matches(locked->filter, id, index)) continue;
        MirnPluginImageCallbackData data{};
        data.user_data = locked->userData;
        data.width = frame.width;
        data.height = frame.height;
        data.timestamp = frame.timestamp;
        data.pixel_format = static_cast<uint32_t>(frame.format);
        // Planes are passed on as the frame holds them, with no copy made here, while sizes and
        // strides are narrowed to 32 bits.
        for (int i = 0; i < 3; ++i) {
            data.planes[i] = frame.planes[i];
            data.plane_sizes[i] = static_cast<uint32_t>(frame.planeSizes[i]);
            data.strides[i] = static_cast<uint32_t>(frame.strides[i]);
        }
        locked->callback(&data);
    }
}

// The global table that plug-ins are handed. The plug-in interface lets a plug-in keep its
// pointer for the rest of its life and call it from any thread, and a library that left a thread
// running stays mapped past its manager (DynamicLibrary): so the table lives as long as the
// process, never as a manager's member. Its entries are the same for every manager; what they
// reach are process-wide pointers that release() clears, after which those calls answer as
// invalid ones, and the log they write to outlives every manager.
MirnPluginGlobalFunctions_s* process_global_table(ComChannelManager* comChannels) {
    static MirnPluginGlobalFunctions_s table{};
    static std::once_flag filled;
    std::call_once(filled, [comChannels] {
        fill_plugin_global_functions(&table, comChannels);
        fill_plugin_device_functions(&table, comChannels);
    });
    // Outside the call_once on purpose: the table is filled for the first manager only, while each
    // later manager brings its own channels, which must replace the earlier ones.
    set_plugin_com_channels(comChannels);
    return &table;
}

}  // namespace

// Without an engine or a manager the result is an empty function, which throws when called, so
// test it first.
std::function<void(const std::string&, int32_t, const Frame&)> plugin_image_listener(Engine* engine) {
    if (engine == nullptr || !*engine || !engine->pluginManager()) return {};
    return engine->pluginManager().imageCallbackSink();
}

// Only prepares the state; no library is opened here. All parameters get the same time stamp,
// taken once before the loop.
PluginManager PluginManager::New::create(ComChannelManager* comChannels,
                                         const std::vector<std::pair<std::string, std::string>>& params) {
    PluginManager manager;
    manager.impl_ = std::make_unique<Impl>();
    manager.impl_->globals = process_global_table(comChannels);
    manager.impl_->probeProgram = default_plugin_probe_path();
    const uint64_t now = time_now_ns();
    for (const auto& [key, value] : params) {
        if (manager.impl_->params.count(key) != 0) continue;  // the first value of a key wins
        PluginParam param;
        // One more than the size takes in the terminating zero that c_str() guarantees: "abc" is
        // stored as 4 bytes, an empty value as 1.
        param.value.assign(value.c_str(), value.size() + 1);  // arguments are published with their zero
        param.time = now;
        manager.impl_->params.emplace(key, std::move(param));
    }
    return manager;
}

PluginManager::PluginManager() = default;
PluginManager::PluginManager(PluginManager&&) noexcept = default;
// What this manager held is fully released before the other's state moves in. Loaded plug-ins keep
// the address of the manager that loaded them and a move does not update it, so move a manager
// before loading, not after.
PluginManager& PluginManager::operator=(PluginManager&& other) noexcept {
    if (this != &other) {
        release();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

PluginManager::~PluginManager() { release(); }

void PluginManager::release() {
    // Nothing to do when never created, moved from or already released, so the destructor may
    // follow an earlier release.
    if (!impl_) return;
    // Still the engine's manager while this runs: the instances' entities find their
    // registrations through it, shut their plug-ins down (which join what those started) while
    // the libraries are still loaded.
    clear_plugin_global_services();  // the services the global table reaches may go next
    destroyGlobalInstances(false);
    const bool hotReload = impl_->hotReload;
    // Project plug-ins go before the program plug-ins they may build on; each unloads its
    // libraries (and deletes its own copies).
    impl_->projectPlugins.clear();
    impl_->programPlugins.clear();
    // Comes after both lists are cleared, when the plug-ins have let go of their libraries.
    // loadProgramPlugins sweeps the same folder at the start as well.
    if (hotReload) delete_hot_reload_copies(hot_reload_folder());
    impl_.reset();
}

// syncKinds copies the factory into each kind it registers, so set it before that call; a factory
// set later reaches the registry only with the next sync. The capture factory works the same way.
void PluginManager::setEntityFactory(EntityKindInfo::Create factory) {
    if (impl_) impl_->entityFactory = std::move(factory);
}

void PluginManager::setGlobalEntityFactory(GlobalEntityFactory factory) {
    if (impl_) impl_->globalEntityFactory = std::move(factory);
}

void PluginManager::setCaptureFactory(CaptureKindInfo::Create factory) {
    if (impl_) impl_->captureFactory = std::move(factory);
}

void PluginManager::setHostHooks(PluginHostHooks hooks) {
    if (impl_) impl_->hooks = std::move(hooks);
}

// Without state this gives a shared set of empty hooks, so the reference is good either way, but
// each hook must be tested before it is called, as update() does.
const PluginHostHooks& PluginManager::hostHooks() const {
    static const PluginHostHooks none;
    return impl_ ? impl_->hooks : none;
}

// Nothing is carried over from the previous call: an entity that has left the scene tree drops out
// of the callback list, and stops holding an old build, with the next update.
void PluginManager::update(Engine& engine) {
    if (!impl_) return;
    updateGlobalInstances(engine);
    // Filled without the lock and swapped in at the end, so threads that dispatch images wait for
    // the swap alone and never see a half-built list.
    std::vector<SharedImageCallback> callbacks;
    std::unordered_map<std::string, uint32_t> inUse;
    // Shutdown callbacks go out on every frame once the program is ending (a quit signal).
    const bool ending = impl_->hooks.shuttingDown && impl_->hooks.shuttingDown();
    SceneManager& scenes = engine.sceneManager();
    if (scenes) {
        for (const auto& scene : scenes.getScenes()) {
            std::vector<const PluginTypedEntity*> entities;
            collect_plugin_entities(scene->getRootEntity(), entities);
            // The walk lists parents first, so going backwards reaches children before their
            // parents: root, A, A1, B is visited as B, A1, A, root. Shutdown callbacks go out in
            // that order.
            for (auto it = entities.rbegin(); it != entities.rend(); ++it) {
                const PluginTypedEntity* entity = *it;
                if (ending) {
                    for (const SharedShutdownCallback& record : entity->registeredShutdownCallbacks()) {
                        auto locked = record->lock();
                        if (locked->callback != nullptr) locked->callback(locked->userData);
                    }
                }
                const auto& own = entity->registeredImageCallbacks();
                callbacks.insert(callbacks.end(), own.begin(), own.end());
                if (impl_->hotReload) {
                    // Keeps the lowest generation per type id. emplace leaves an existing entry
                    // alone, so for entities at 3 and then 1 the first sets 3 and the second
                    // lowers it to 1.
                    auto [found, added] = inUse.emplace(entity->typeId(), entity->pluginGeneration());
                    if (!added && entity->pluginGeneration() < found->second) found->second = entity->pluginGeneration();
                }
            }
        }
    }
    if (impl_->hotReload) {
        // A global instance not updated yet (no active scene) still needs the generation it
        // initialised with for its shutdown.
        for (const auto& instance : impl_->globalInstances) {
            const auto* typed = dynamic_cast<const PluginTypedEntity*>(instance->entity.get());
            if (typed == nullptr) continue;
            auto [found, added] = inUse.emplace(typed->typeId(), typed->pluginGeneration());
            if (!added && typed->pluginGeneration() < found->second) found->second = typed->pluginGeneration();
        }
        // Only after scenes and global instances have both been counted: an instance missed by
        // then could lose the library its code runs in.
        pruneOldGenerations(impl_->programPlugins, inUse);
        pruneOldGenerations(impl_->projectPlugins, inUse);
    }
    // The old list's references go after the lock is let go.
    {
        auto list = impl_->imageCallbacks.lock();
        list->swap(callbacks);
    }
}

// The function captures the state, not the manager, so it survives a move of the manager, whose
// state keeps its address. It must not be called once the manager has been released.
std::function<void(const std::string&, int32_t, const Frame&)> PluginManager::imageCallbackSink() {
    if (!impl_) return {};
    Impl* impl = impl_.get();
    return [impl](const std::string& id, int32_t index, const Frame& frame) { dispatch_image_callbacks(*impl, id, index, frame); };
}

void PluginManager::dispatchImageCallbacks(const std::string& id, int32_t index, const Frame& frame) {
    if (impl_) dispatch_image_callbacks(*impl_, id, index, frame);
}

// A slot for one piece of metadata: a second one is refused with false until the first is taken.
// Empty metadata is accepted but leaves the slot free, since empty means nothing is waiting.
bool PluginManager::setStreamerFrameMetadata(std::vector<uint8_t> metadata) {
    if (!impl_ || !impl_->streamerFrameMetadata.empty()) return false;
    impl_->streamerFrameMetadata = std::move(metadata);
    return true;
}

// The exchange empties the slot, so each piece is handed out once and the next can be set.
std::vector<uint8_t> PluginManager::takeStreamerFrameMetadata() {
    if (!impl_) return {};
    return std::exchange(impl_->streamerFrameMetadata, {});
}

void PluginManager::setStreamerValue(float value) {
    if (!impl_) return;
    impl_->streamerValue = value;
    impl_->streamerValueSet = true;
}

// The flag tells a value of 0 that was set from one never set. Reading does not clear it, unlike
// the metadata above.
std::pair<bool, float> PluginManager::streamerValue() const {
    if (!impl_) return {false, 0.0f};
    return {impl_->streamerValueSet, impl_->streamerValue};
}

// An old build stays if the oldest user of one of its types is at that build or an earlier one.
// With old builds 0, 1 and 2 and the oldest entity at 1, build 0 goes while 1 and 2 stay: the map
// knows only the oldest user, so 2 may have users too.
void PluginManager::pruneOldGenerations(PluginList& list, const std::unordered_map<std::string, uint32_t>& inUse) {
    for (auto& plugin : list) {
        std::vector<PluginLibraryGeneration>& older = plugin->olderGenerations();
        std::vector<bool> keep(older.size(), false);
        for (size_t i = 0; i < older.size(); ++i) {
            for (const auto* types : {&older[i].entityTypes, &older[i].globalEntityTypes}) {
                for (const RegisteredEntityType& type : *types) {
                    const auto it = inUse.find(type.uuid);
                    if (it != inUse.end() && it->second <= older[i].generation) keep[i] = true;
                }
            }
        }
        // Last to first, so that the generations still kept stay in their order.
        for (size_t i = older.size(); i-- > 0;) {
            // Erasing moves the later builds down one place; the assignment empties a slot's types
            // before its library and then takes over the next build's lists whole, so pointers to
            // types of kept builds stay good.
            if (!keep[i]) older.erase(older.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Run this after the plug-in lists change, as unloadProjectPlugins does. It withdraws what it
// registered before and registers the current types anew, so types of unloaded plug-ins vanish
// from the registries. Global entity types are not listed as kinds.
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
        // The id is noted only if the registry took the kind, so the next sync removes just what
        // this manager added.
        if (register_plugin_entity_kind(entityKinds, std::move(info))) impl_->entityKindIds.push_back(type->uuid);
    }
    for (const RegisteredVideoCaptureType* type : allVideoCaptureTypes()) {
        if (captureKinds.findPlugin(type->uuid) != nullptr) continue;
        CaptureKindInfo info;
        info.typeName = type->uuid;
        info.displayName = type->name;
        info.create = impl_->captureFactory;
        if (register_plugin_capture_kind(captureKinds, std::move(info))) impl_->captureKindIds.push_back(type->uuid);
    }
}

// Answers with the build that is current now. After a reload the same id leads to the new build,
// so an instance that must stay with the one it started on asks by generation number instead.
const RegisteredEntityType* PluginManager::lookupEntityType(const std::string& id) const {
    return impl_ ? find_in(*impl_, &PluginLibraryGeneration::entityTypes, id) : nullptr;
}
// Null once that generation has been pruned, even if a newer build still offers the id.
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

// Searches entity types of current builds only; the id of a global or capture type gives "(not
// found)" as well. That text is never empty, so compare against it rather than testing for an
// empty path.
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

// Program plug-ins come first, the same order as the look-ups, so the copy of a repeated id that
// syncKinds registers is the one lookupEntityType finds.
std::vector<const RegisteredEntityType*> PluginManager::allEntityTypes() const {
    std::vector<const RegisteredEntityType*> out;
    if (!impl_) return out;
    append_all(impl_->programPlugins, &PluginLibraryGeneration::entityTypes, out);
    append_all(impl_->projectPlugins, &PluginLibraryGeneration::entityTypes, out);
    return out;
}

// Includes global types, because loading hands this list to each new plug-in's registration as the
// ids already known.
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

// This and the next two accessors use the state without a check: call them only on a manager that
// was created and has not been released or moved from.
const PluginManager::PluginList& PluginManager::programPlugins() const { return impl_->programPlugins; }
const PluginManager::PluginList& PluginManager::projectPlugins() const { return impl_->projectPlugins; }
PluginParamMap& PluginManager::pluginParams() { return impl_->params; }
MirnPluginGlobalFunctions_s* PluginManager::globalFunctions() { return impl_ ? impl_->globals : nullptr; }
// False until loadProgramPlugins runs with hot reload on; update() tracks and prunes old builds
// only from then on.
bool PluginManager::hotReload() const { return impl_ && impl_->hotReload; }

}  // namespace Mirn
