// The registration table handed to mirn_plugin_register and the host's side of its three slots.
// The plug-in calls the slots back on the same thread while it registers; they find their
// plug-in through the thread's registration context.

#include <cstring>

#include "platform/guarded_call.h"
#include "services/plugin_manager/plugin_manager_impl.h"
#include "utils/log.h"

namespace Mirn {

namespace {

struct PluginRegistrationContext {
    PluginLibraryGeneration* target = nullptr;
    uint32_t generation = 0;
    const std::string* pluginPath = nullptr;
    const std::vector<RegisteredEntityType>* knownEntityIds = nullptr;
    const std::vector<RegisteredVideoCaptureType>* knownCaptureIds = nullptr;
};

thread_local PluginRegistrationContext* t_context = nullptr;

template <typename T>
const T* find_known(const std::vector<T>* known, const std::string& uuid) {
    if (known == nullptr) return nullptr;
    for (const T& type : *known) {
        if (type.uuid == uuid) return &type;
    }
    return nullptr;
}

// Null outside a registration (a plug-in that kept the table and calls it later) or for a null
// record: such a call does nothing.
PluginRegistrationContext* context_for(const void* record, const char* slot) {
    if (t_context == nullptr) {
        MIRN_LOG_WARN("%s called outside plugin registration; ignored", slot);
        return nullptr;
    }
    return record != nullptr ? t_context : nullptr;
}

// The id fields are fixed-size texts: one without its NUL would be read into whatever follows
// it. Such a record is refused whole; false with the message logged.
bool field_terminated(const PluginRegistrationContext& c, const char* field, size_t size, const char* slot,
                      const char* fieldName) {
    if (std::memchr(field, '\0', size) != nullptr) return true;
    MIRN_LOG_ERROR("Plugin %s: %s refused: its %s field (%zu bytes) holds no terminating NUL",
                   c.pluginPath != nullptr ? c.pluginPath->c_str() : "?", slot, fieldName, size);
    return false;
}

template <typename Record>
bool ids_terminated(const PluginRegistrationContext& c, const Record& record, const char* slot) {
    return field_terminated(c, record.uuid, sizeof record.uuid, slot, "uuid") &&
           field_terminated(c, record.name, sizeof record.name, slot, "name");
}

RegisteredEntityType entity_type_of(const MirnPluginRegistration& r, uint32_t generation) {
    RegisteredEntityType type;
    type.uuid = plugin_text(r.uuid, sizeof r.uuid);
    type.name = plugin_text(r.name, sizeof r.name);
    type.init = r.init;
    type.shutdown = r.shutdown;
    type.update = r.update;
    type.draw = r.draw;
    type.gui = r.gui;
    type.playbackData = r.playback_data;
    type.saveState = r.save_state;
    type.loadState = r.load_state;
    type.stateSize = r.state_size;
    type.generation = generation;
    return type;
}

// Entity types and global entity types share one name space.
bool refuse_duplicate_entity(const PluginRegistrationContext& c, const std::string& uuid) {
    if (const RegisteredEntityType* known = find_known(c.knownEntityIds, uuid)) {
        MIRN_LOG_ERROR("Plugin \"%s\" (%s) already registered", known->name.c_str(), known->uuid.c_str());
        return true;
    }
    return false;
}

// Slots 0 and 1: the type joins the plug-in's entity types or its global entity types.
void add_entity_type(const MirnPluginRegistration* record, const char* slot,
                     std::vector<RegisteredEntityType> PluginLibraryGeneration::*list) {
    PluginRegistrationContext* c = context_for(record, slot);
    if (c == nullptr || !ids_terminated(*c, *record, slot)) return;
    RegisteredEntityType type = entity_type_of(*record, c->generation);
    if (refuse_duplicate_entity(*c, type.uuid)) return;
    (c->target->*list).push_back(std::move(type));
}

void register_plugin_entity(const MirnPluginRegistration* record) {
    add_entity_type(record, "register_plugin_entity", &PluginLibraryGeneration::entityTypes);
}

// The global entity instance itself (settings file, entity outside every scene) is made once
// the registration call returned (PluginManager::createGlobalInstances).
void instantiate_global_entity(const MirnPluginRegistration* record) {
    add_entity_type(record, "instantiate_global_entity", &PluginLibraryGeneration::globalEntityTypes);
}

void register_video_capture(const MirnVideoCaptureRegistration* record) {
    PluginRegistrationContext* c = context_for(record, "register_video_capture");
    if (c == nullptr || !ids_terminated(*c, *record, "register_video_capture")) return;
    RegisteredVideoCaptureType type;
    type.uuid = plugin_text(record->uuid, sizeof record->uuid);
    type.name = plugin_text(record->name, sizeof record->name);
    if (const RegisteredVideoCaptureType* known = find_known(c->knownCaptureIds, type.uuid)) {
        MIRN_LOG_ERROR("Video Capture Plugin \"%s\" (%s) already registered", known->name.c_str(),
                       known->uuid.c_str());
        return;
    }
    type.init = record->init;
    type.shutdown = record->shutdown;
    type.update = record->update;
    type.gui = record->gui;
    type.generation = c->generation;
    c->target->captureTypes.push_back(std::move(type));
}

struct RegisterCall {
    MirnPluginRegisterFn function = nullptr;
    const MirnPluginRegisterApi* api = nullptr;
    MirnPluginGlobalFunctions_s* globals = nullptr;
};

void run_register(void* argument) {
    auto* call = static_cast<RegisterCall*>(argument);
    call->function(call->api, call->globals);
}

}  // namespace

std::string plugin_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

bool PluginManager::registerPlugin(RegisteredPlugin& plugin, Engine& engine, MirnPluginRegisterFn registerFn,
                                   std::vector<RegisteredEntityType> knownEntityIds,
                                   std::vector<RegisteredVideoCaptureType> knownCaptureIds, std::string* failure) {
    if (registerFn == nullptr) return false;
    PluginRegistrationContext context;
    context.target = &plugin.current();
    context.generation = plugin.generationCounter();
    context.pluginPath = &plugin.path();
    context.knownEntityIds = &knownEntityIds;
    context.knownCaptureIds = &knownCaptureIds;
    MirnPluginRegisterApi api{};
    api.register_plugin_entity = &register_plugin_entity;
    api.instantiate_global_entity = &instantiate_global_entity;
    api.register_video_capture = &register_video_capture;
    PluginRegistrationContext* outer = t_context;
    t_context = &context;
    // A fault, an abort or an exception in the plug-in's registration (or in a slot it called
    // with a bad record) comes back here instead of ending the program; what it registered so
    // far is dropped with it.
    RegisterCall call{registerFn, &api, globalFunctions()};
    Platform::GuardedCallFault fault;
    const bool returned = Platform::guarded_call(&run_register, &call, &fault);
    t_context = outer;
    if (!returned) {
        if (failure != nullptr) *failure = "crashed in mirn_plugin_register (" + Platform::guarded_fault_text(fault) + ")";
        plugin.current().captureTypes.clear();
        plugin.current().globalEntityTypes.clear();
        plugin.current().entityTypes.clear();
        return false;
    }
    syncKinds(engine);
    bool fromProject = false;
    for (const auto& p : impl_->projectPlugins) fromProject = fromProject || p.get() == &plugin;
    createGlobalInstances(engine, plugin, fromProject);
    return true;
}

}  // namespace Mirn
