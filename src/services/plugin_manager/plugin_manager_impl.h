#pragma once
// The plug-in manager's implementation record, shared by its source files (loading, registration,
// look-ups). Not for use outside services/plugin_manager.

#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

struct PluginManager::Impl {
    MirnPluginGlobalFunctions_s globals{};
    PluginList programPlugins;
    PluginList projectPlugins;
    PluginParamMap params;
    bool hotReload = false;
    EntityKindInfo::Create entityFactory;
    // The plug-in type ids this manager put into the engine's kind tables.
    std::vector<std::string> entityKindIds;
    std::vector<std::string> captureKindIds;
};

// The text of a fixed-size, NUL-terminated field written by a plug-in (never read past `size`).
std::string plugin_text(const char* field, size_t size);

}  // namespace Mirn
