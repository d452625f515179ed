#pragma once
// MirnPluginGuiFunctions: the block of 30 function pointers through which a plug-in draws its
// property panel with the program's own widgets, so plug-in panels look like the program's. The
// block is part of the plug-in binary interface (plugin_api/mirn_plugin_api.h, which fixes its
// layout): it sits inside the gui phase record and the plug-in video source's GUI record.
// fill_plugin_gui_functions writes the host's entries.
//
// The entries call Dear ImGui: render thread only, inside a plug-in's GUI callback while the
// program's GUI frame is open. They test their pointer arguments and do nothing (false) on a
// null one; no exception crosses them. The count of tree nodes that plug-ins opened is one
// process-wide atomic, so a crashed GUI callback can be balanced by close_open_plugin_tree_nodes.

#include <cstdint>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {

// Writes the host's 30 entries into a block (the gui phase record's, a video source's).
void fill_plugin_gui_functions(MirnPluginGuiFunctions& block);
// The same into the gui phase record's block (its `gui` member); the gui phase calls it each time
// it fills the record.
void fill_plugin_gui_table(MirnPluginGuiParams& params);
// Tree nodes that plug-ins opened and have not popped yet.
int32_t open_plugin_tree_nodes();
// Pops every tree node that plug-ins left open (after a GUI callback ended by a crash).
void close_open_plugin_tree_nodes();

}  // namespace Mirn
