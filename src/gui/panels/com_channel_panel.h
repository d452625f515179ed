#pragma once
// The "Com Channels" section of the settings panel: the link's local and remote traffic, the
// per-id message statistics (sortable table and per-id details) and the project's com-channel
// settings. The GUI manager draws it inside the project settings.
//
// Render thread only, inside the GUI frame. "Limit Send Rate" and "Async Send Rate" reach the
// manager at once; the other settings at its next update.

namespace Mirn {

class ComChannelManager;
struct WidgetServices;
namespace Config {
struct ComChannelManagerSettings;
}

void draw_com_channel_panel(ComChannelManager& channels, Config::ComChannelManagerSettings& settings,
                            const WidgetServices& services);

}  // namespace Mirn
