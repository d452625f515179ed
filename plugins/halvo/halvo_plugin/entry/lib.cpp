// The exports of the Halvo plug-in: version 13, and a registration that keeps the host's global
// table, installs the image's logger and registers the one global entity "Halvo Client"
// (plugin/plugin_state.h holds its callbacks).

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/registration.h"
#include "plugins/halvo/halvo_plugin/plugin/plugin_state.h"

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    using namespace Mirn;
    Sdk::PluginCallbacks callbacks;
    callbacks.init = &halvo_plugin::init;
    callbacks.shutdown = &halvo_plugin::shutdown;
    callbacks.update = &halvo_plugin::update;
    callbacks.draw = &halvo_plugin::draw;
    callbacks.gui = &halvo_plugin::gui;
    callbacks.playback_data = &halvo_plugin::playback_data;
    Sdk::register_one_entity(api, globals, "halvo_plugin", halvo_plugin::kPluginUuid, halvo_plugin::kPluginName,
                             callbacks, true);
}

}  // extern "C"
