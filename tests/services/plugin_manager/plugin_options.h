#pragma once
// Plug-in entity options as a project stores them, for tests that write projects with plug-in
// entities.

#include <string>

#include "generated_settings/plugin_settings.h"

namespace Mirn::TestUtil {

inline Config::PluginEntitySettingsEntry int_option(const char* key, int32_t value) {
    Config::PluginEntitySettingsEntry entry;
    entry.key = key;
    entry.type = Config::PluginEntitySettingsValueType::int32;
    entry.typeData.int32.data = value;
    return entry;
}

inline Config::PluginEntitySettingsEntry text_option(const char* key, const std::string& value) {
    Config::PluginEntitySettingsEntry entry;
    entry.key = key;
    entry.type = Config::PluginEntitySettingsValueType::string;
    entry.typeData.string.data = value;
    return entry;
}

}  // namespace Mirn::TestUtil
