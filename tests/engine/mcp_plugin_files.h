#pragma once
// mcp.so (the control pipeline) put into a program's plug-in folder with its settings file
// switching its global entity on: without that file an operator station leaves it off.

#include <gtest/gtest.h>

#include <string>

#include "generated_settings/entity_settings.h"
#include "utils/path.h"

namespace Mirn::TestUtil {

// `plugins` ends with a '/'.
inline void switch_on_mcp(const std::string& plugins) {
    ASSERT_TRUE(Mirn::copy_file(MIRN_MCP_PLUGIN, plugins + "mcp.so"));
    Config::EntitySettings pipeline;
    pipeline.disabled = false;
    pipeline.type = Config::EntityType::plugin_entity;
    pipeline.typeData.plugin_entity().type_id = "2de7c4c4-8cb6-48f1-a59d-bc3007d9df22";
    ASSERT_TRUE(pipeline.save((plugins + "mcp_2de7c4c4-8cb6-48f1-a59d-bc3007d9df22.conf").c_str(), true));
}

}  // namespace Mirn::TestUtil
