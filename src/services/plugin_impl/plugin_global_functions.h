#pragma once
// The plug-in global function table (MirnPluginGlobalFunctions_s): filled once by the plug-in
// manager's constructor and handed unchanged to every plug-in at every registration. Offered
// here: logging (file and tag "plugin"), the no-op, ray and matrix maths. The frame, dome,
// camera-view, com-channel and gamepad slots stay null until their services offer them; a
// plug-in tests every slot before calling it.
//
// Threads: every function offered may be called from any thread at any time; the table itself
// is written once, before the first plug-in registers, and only read afterwards.

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {

class ComChannelManager;

// Zeroes the table and writes the offered slots. `comChannels` may be null.
void fill_plugin_global_functions(MirnPluginGlobalFunctions_s* table, ComChannelManager* comChannels);

}  // namespace Mirn
