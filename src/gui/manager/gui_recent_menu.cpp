/*
 * Draws the recent projects as menu items and hands a chosen path to the caller's callback. The
 * file checks are cached in the state, as two lists running parallel to the entries. Each draw
 * first makes sure the cache matches the list, because the rows and the removal below index it by
 * entry.
 */
#include "gui/manager/gui_recent_menu.h"

#include <imgui.h>

#include <algorithm>

#include "gui/imgui_user.h"
#include "math/color.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Asked again when the menu opens, or when the list changed under it.
void check_reachable(const std::vector<Config::RecentlyOpenedProject>& recent, RecentMenuState& state) {
    state.checked.clear();
    state.reachable.clear();
    for (const Config::RecentlyOpenedProject& entry : recent) {
        state.checked.push_back(entry.project_path);
        state.reachable.push_back(file_exists(entry.project_path));
    }
}

// The sizes are compared first: std::equal reads as many checked paths as there are entries and
// would run past a shorter list.
bool same_paths(const std::vector<Config::RecentlyOpenedProject>& recent, const RecentMenuState& state) {
    return recent.size() == state.checked.size() &&
           std::equal(recent.begin(), recent.end(), state.checked.begin(),
                      [](const Config::RecentlyOpenedProject& entry, const std::string& path) {
                          return entry.project_path == path;
                      });
}

}  // namespace

void draw_recent_entries(std::vector<Config::RecentlyOpenedProject>& recent, RecentMenuState& state,
                         const std::function<void(const std::string&)>& open) {
    // Covers opening the menu and any change of the list while it is open. After this line
    // state.reachable has one flag per entry, in the same order.
    if (ImGui::IsWindowAppearing() || !same_paths(recent, state)) check_reachable(recent, state);
    bool anyUnreachable = false;
    for (size_t i = 0; i < recent.size(); ++i) {
        const Config::RecentlyOpenedProject& entry = recent[i];
        const bool reachable = state.reachable[i];
        anyUnreachable = anyUnreachable || !reachable;
        // The label is the entry's id: the same whether or not it is reachable.
        const std::string label = "[" + entry.last_open_time + "] " + entry.project_path;
        if (!reachable) ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
        const bool chosen = ImGui::MenuItem(label.c_str(), reachable ? nullptr : "not reachable");
        if (!reachable) ImGui::PopStyleColor();
        if (chosen) open(entry.project_path);
    }
    ImGui::Separator();
    if (anyUnreachable && ImGui::MenuItem("  Remove unreachable entries")) {
        std::vector<Config::RecentlyOpenedProject> kept;
        for (size_t i = 0; i < recent.size(); ++i) {
            // Uses the flags the user saw, without asking the disk again, so exactly the greyed
            // entries go.
            if (state.reachable[i]) kept.push_back(recent[i]);
        }
        recent = std::move(kept);
        // The indices have shifted, so the cache is rebuilt to match the shorter list.
        check_reachable(recent, state);
    }
    // The cache is left as it is; the differing size makes the next draw rebuild it.
    if (ImGui::MenuItem("  Clear recent projects list")) recent.clear();
}

}  // namespace Mirn
