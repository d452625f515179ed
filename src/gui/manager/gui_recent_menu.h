#pragma once
// File > Recent: the recently opened projects, newest first. An entry whose file cannot be
// reached now (a share or a stick not mounted, a file moved) stays: it is drawn greyed with "not
// reachable" and may still be chosen (the share may be back by then); it is dropped only when
// the user asks ("Remove unreachable entries", "Clear recent projects list"). Whether a file is
// there is asked when the menu opens, not in every frame it is drawn: a stat of a slow share's
// path per entry per frame would hold the render thread. Render thread.

#include <functional>
#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"

namespace Mirn {

struct RecentMenuState {
    std::vector<std::string> checked;  // the paths asked about when the menu last opened
    std::vector<bool> reachable;       // by index into `checked`
};

// Draws the entries inside an open "Recent" menu; `open` is called with the chosen entry's path.
void draw_recent_entries(std::vector<Config::RecentlyOpenedProject>& recent, RecentMenuState& state,
                         const std::function<void(const std::string&)>& open);

}  // namespace Mirn
