#pragma once
// The fake host's project and scene-editing functions for the operator's plug-ins
// (fake_host_project.cpp), filled into its records by fake_host.cpp. Every call is logged.

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Test {

void fill_project_functions(MirnPluginUpdateParams& r);
void fill_gui_project_functions(MirnPluginGuiParams& r);

}  // namespace Mirn::Test
