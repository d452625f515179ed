#pragma once
// A plug-in put into a program's plug-in folder with the settings file of its global entity beside
// it, switching that entity on: without the file an operator station leaves the control pipeline
// and the Halvo client off.

#include <gtest/gtest.h>

#include <string>

#include "generated_settings/entity_settings.h"
#include "utils/path.h"

namespace Mirn::TestUtil {

// `plugins` ends with a '/'; `library` is copied there under its own file name, and the settings
// file is named after it and the global entity type's uuid.
inline void put_plugin_switched_on(const std::string& plugins, const std::string& library, const std::string& uuid) {
    const std::string name = path_file_name(library);
    ASSERT_TRUE(Mirn::copy_file(library, plugins + name));
    Config::EntitySettings global;
    global.disabled = false;
    global.type = Config::EntityType::plugin_entity;
    global.typeData.plugin_entity().type_id = uuid;
    ASSERT_TRUE(global.save((plugins + path_stem(name) + "_" + uuid + ".conf").c_str(), true));
}

inline void switch_on_mcp(const std::string& plugins) {
    put_plugin_switched_on(plugins, MIRN_MCP_PLUGIN, "2de7c4c4-8cb6-48f1-a59d-bc3007d9df22");
}

}  // namespace Mirn::TestUtil
