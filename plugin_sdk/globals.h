#pragma once
// The host's global function table as this plug-in image keeps it: written once by
// mirn_plugin_register before any plug-in thread exists, never cleared, read without a lock on
// any thread (the log bridge and the asynchronous com channels use it).

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Sdk {

void set_global_functions(MirnPluginGlobalFunctions_s* table);
// Null before registration.
MirnPluginGlobalFunctions_s* global_functions();

}  // namespace Mirn::Sdk
