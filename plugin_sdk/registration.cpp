/*
 * Brings a plug-in image up and hands its filled record to the host. register_one_entity runs
 * begin_registration first, then make_registration, then one of two host slots chosen by `global`,
 * all inside guarded_thread. The installed logger is the image-wide state that tells a first
 * registration from a repeated one.
 */
#include "plugin_sdk/registration.h"

#include <cstring>

#include "plugin_sdk/globals.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/panic.h"

namespace Mirn::Sdk {

bool begin_registration(MirnPluginGlobalFunctions_s* globals, const char* panicTarget) {
    set_panic_target(panicTarget);
    // A table already stored stays in place, so a repeated registration does not swap the pointer
    // under code that uses it.
    if (global_functions() == nullptr) set_global_functions(globals);
    if (install_logger(LogLevel::Trace)) return true;
    // The logger of this image is running, so the report reaches the host.
    mirn_log_text(LogLevel::Error, panicTarget, __FILE__, __LINE__, kLoadedTwiceText);
    return false;
}

MirnPluginRegistration make_registration(const char* uuid, const char* name, const PluginCallbacks& callbacks) {
    MirnPluginRegistration r;
    std::memset(&r, 0, sizeof r);
    // The copy stops one byte short of the zeroed field, so an overlong text is cut and still ends
    // in a zero.
    std::strncpy(r.uuid, uuid, sizeof r.uuid - 1);
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.init = callbacks.init;
    r.shutdown = callbacks.shutdown;
    r.update = callbacks.update;
    r.draw = callbacks.draw;
    r.gui = callbacks.gui;
    r.playback_data = callbacks.playback_data;
    r.save_state = callbacks.save_state;
    r.load_state = callbacks.load_state;
    r.state_size = callbacks.stateSize;
    return r;
}

void register_one_entity(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals, const char* target,
                         const char* uuid, const char* name, const PluginCallbacks& callbacks, bool global) noexcept {
    guarded_thread([&] {
        if (!begin_registration(globals, target)) return;
        // A local: the pointer handed to the host is valid only until the lambda returns.
        const MirnPluginRegistration registration = make_registration(uuid, name, callbacks);
        if (api == nullptr) return;
        if (global && api->instantiate_global_entity != nullptr) api->instantiate_global_entity(&registration);
        if (!global && api->register_plugin_entity != nullptr) api->register_plugin_entity(&registration);
    });
}

}  // namespace Mirn::Sdk
