#pragma once
// The sidebar's "Plugins" panel: the plug-ins loaded from the program's folders and from the
// project, with what each registered (ids registered twice flagged in red) and a hot reload that
// was refused, the plug-in files that were refused with their reasons, the folders plug-ins
// come from (the project's list edited in place), the allowed-folder rule for project folders,
// and the hot-reload switch. It loads nothing: folder changes count at the next project load,
// the hot-reload switch at the next start. Render thread, inside the GUI frame.

#include <string>
#include <vector>

#include "gui/gui_open_file.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

class Engine;

struct PluginsPanelState {
    bool detached = false;     // the header's settings-window state
    GuiOpenFile folderDialog;  // the path fields' folder dialog
};

// With header: a collapsing header titled with the plug-in glyph and "Plugins"; without, the
// content alone.
void draw_plugins_panel(Engine& engine, PluginsPanelState& state, bool withHeader);

// One list's section ("Program Plugins", "Project Plugins"): nothing for an empty list. `seenIds`
// collects entity and capture ids across sections; an id seen before is flagged.
void draw_plugin_list(const char* title, const PluginManager::PluginList& list, std::vector<std::string>& seenIds);

}  // namespace Mirn
