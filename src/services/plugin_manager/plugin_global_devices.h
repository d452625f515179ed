#pragma once
// The global table's com-channel and device entries (com_channel_send ... power_info): the
// program's named com channels and the SDL manager's gamepads, joysticks and battery, for plug-in
// threads of any kind. The plug-in manager fills them after the rest of the table.
//
// The services are reached through process-wide pointers: the com channels' set when the slots
// are filled, the gamepads' when the engine has its SDL manager; the plug-in manager clears both
// before the services go. Without a service the entries answer as an invalid call (0, false).

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {

class ComChannelManager;
class SdlManagerThreadedApi;
struct GamepadState;
struct JoystickState;

// Writes the slots and sets the com channels they reach (set_plugin_com_channels).
void fill_plugin_device_functions(MirnPluginGlobalFunctions_s* table, ComChannelManager* comChannels);
// The com channels the com-channel entries reach from now on; null or an empty manager: none.
void set_plugin_com_channels(ComChannelManager* comChannels);
void set_plugin_gamepads(SdlManagerThreadedApi* gamepads);
void clear_plugin_global_services();
// The gamepad records of the plug-in interface from the SDL manager's states (zeroed first; the
// name cut to 127 bytes and terminated).
void plugin_fill_gamepad_info(const JoystickState& state, MirnPluginGamepadInfo* out);
void plugin_fill_gamepad_state(const GamepadState& state, MirnPluginGamepadState* out);

}  // namespace Mirn
