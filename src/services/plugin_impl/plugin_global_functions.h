#pragma once
// The plug-in global function table (MirnPluginGlobalFunctions_s): filled once by the plug-in
// manager's constructor and handed unchanged to every plug-in at every registration. Offered
// here: logging (file and tag "plugin"), frame copies and the conversion to packed RGB, the
// no-op, ray and matrix maths, the rays through view and dome projector pixels, the rendered view
// of one rig camera. The com-channel and device slots are the plug-in manager's
// (services/plugin_manager/plugin_global_devices.h).
//
// Threads: every function offered may be called from any thread at any time; the table itself
// is written once, before the first plug-in registers, and only read afterwards.

#include "plugin_api/mirn_plugin_api.h"
#include "types/frame/frame.h"

namespace Mirn {

class ComChannelManager;

// Zeroes the table and writes the offered slots. `comChannels` may be null.
void fill_plugin_global_functions(MirnPluginGlobalFunctions_s* table, ComChannelManager* comChannels);

// Field-by-field copies between the plug-in's frame record and the host's; a pixel format outside
// 0..15 becomes the invalid format (-1 in a plug-in frame).
Frame plugin_frame_to_frame(const MirnPluginFrame& frame);
MirnPluginFrame frame_to_plugin_frame(const Frame& frame);
// 0..15 unchanged, anything else -1.
int32_t plugin_format_to_video_capture_format(int32_t format);
int32_t video_capture_format_to_plugin_format(int32_t format);

}  // namespace Mirn
