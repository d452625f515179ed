#pragma once
// The start of every plug-in's mirn_plugin_register and the registration record it fills.
//
// begin_registration keeps the host's global function table (for the log bridge and the
// asynchronous com channels), sets the image's panic target and installs the image's logger at
// the most verbose level. A second registration of the same library image finds the logger
// installed: it reports "Failed to initialize logger, this is likely because the plugin was
// loaded twice. Check your plugin load paths." and answers false, and the caller registers
// nothing (the host runs on). Render thread, during mirn_plugin_register only.

#include <cstdint>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Sdk {

inline constexpr const char* kLoadedTwiceText =
    "Failed to initialize logger, this is likely because the plugin was loaded twice. Check your plugin load paths.";

bool begin_registration(MirnPluginGlobalFunctions_s* globals, const char* panicTarget);

struct PluginCallbacks {
    void (*init)(MirnPluginInitParams*) = nullptr;
    void (*shutdown)(MirnPluginShutdownParams*) = nullptr;
    void (*update)(MirnPluginUpdateParams*) = nullptr;
    void (*draw)(MirnPluginDrawParams*) = nullptr;
    void (*gui)(MirnPluginGuiParams*) = nullptr;
    void (*playback_data)(MirnPluginPlaybackData*) = nullptr;
    void (*save_state)(MirnPluginStateBuffer*) = nullptr;
    void (*load_state)(MirnPluginStateBuffer*) = nullptr;
    uint32_t stateSize = 0;
};

// A zeroed record with the UUID text (36 characters), the name (at most 34) and the callbacks.
MirnPluginRegistration make_registration(const char* uuid, const char* name, const PluginCallbacks& callbacks);

// The whole of mirn_plugin_register for a plug-in with one entity type (`global` false, handed to
// register_plugin_entity) or one global entity (instantiate_global_entity): begins the
// registration and registers nothing when that fails or the host lacks the slot. Never throws.
void register_one_entity(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals, const char* target,
                         const char* uuid, const char* name, const PluginCallbacks& callbacks, bool global) noexcept;

}  // namespace Mirn::Sdk
