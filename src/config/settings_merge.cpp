/*
 * Three-way merge of settings: what changed between a base and this copy is laid over what is now
 * on disk, so that changes made on both sides survive. The three records are turned into libconfig
 * trees, the disk tree is edited in place, and its text is loaded back into a record. The list of
 * recent projects goes a separate way, entry by entry by path, and is put into the loaded result
 * last.
 */
#include "config/settings_merge.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/application_settings.h"
#include "config/config_text.h"
#include "config/config_tree.h"

namespace Mirn::Config {

namespace {

constexpr const char* kRecentList = "recently_opened_projects";

std::shared_ptr<config_t> document_of(const MirnSettings& settings) {
    std::string text;
    // Written with true so that defaults are in the text too: a value set back to its default
    // still shows up as a difference from the base.
    return settings.saveToMemory(&text, true) ? read_settings_text(text) : nullptr;
}

config_setting_t* record_group(config_t* config) {
    config_setting_t* group = config != nullptr ? config_setting_get_member(config_root_setting(config), "config") : nullptr;
    return group != nullptr && config_setting_is_group(group) ? group : nullptr;
}

// Into `disk`, each member of `mine` that differs from `base`: groups member by member, any
// other setting whole. The recently-opened list is merged by the caller.
void merge_group(const config_setting_t* base, const config_setting_t* mine, config_setting_t* disk, bool top) {
    for (int i = 0, n = config_setting_length(mine); i < n; ++i) {
        const config_setting_t* m = config_setting_get_elem(mine, static_cast<unsigned int>(i));
        const char* name = config_setting_name(m);
        if (name == nullptr || (top && std::string(name) == kRecentList)) continue;
        const config_setting_t* b = base != nullptr ? config_setting_get_member(base, name) : nullptr;
        // Unchanged here, so the disk keeps its value, even one changed by another station.
        if (same_setting(b, m)) continue;
        config_setting_t* d = config_setting_get_member(disk, name);
        // With base {x=1, y=2}, mine {x=5, y=2} and disk {x=1, y=9}, descending gives {x=5, y=9};
        // replacing the whole group would lose y=9.
        if (b != nullptr && d != nullptr && config_setting_is_group(m) && config_setting_is_group(b) &&
            config_setting_is_group(d)) {
            merge_group(b, m, d, false);
            continue;
        }
        // The old member goes first, since libconfig allows a name only once in a group.
        if (d != nullptr) config_setting_remove(disk, name);
        copy_setting(m, disk);
    }
}

bool listed(const std::vector<RecentlyOpenedProject>& list, const std::string& path) {
    return std::any_of(list.begin(), list.end(), [&](const RecentlyOpenedProject& p) { return p.project_path == path; });
}

std::vector<RecentlyOpenedProject> merge_recent(const std::vector<RecentlyOpenedProject>& disk,
                                                const std::vector<RecentlyOpenedProject>& base,
                                                const std::vector<RecentlyOpenedProject>& mine) {
    std::vector<RecentlyOpenedProject> merged = mine;
    for (const RecentlyOpenedProject& entry : disk) {
        // With base {A, B}, mine {B} and disk {A, B, C}, A is dropped as removed here, while C,
        // unknown to the base, is kept as added elsewhere.
        const bool removedHere = listed(base, entry.project_path) && !listed(mine, entry.project_path);
        if (removedHere) continue;
        auto same = std::find_if(merged.begin(), merged.end(),
                                 [&](const RecentlyOpenedProject& p) { return p.project_path == entry.project_path; });
        if (same == merged.end()) {
            merged.push_back(entry);
        } else if (entry.last_open_time > same->last_open_time) {
            *same = entry;  // opened later by the other station
        }
    }
    // Newest first (the times are "%Y-%m-%dT%H:%M:%S": their text sorts as they do).
    std::stable_sort(merged.begin(), merged.end(), [](const RecentlyOpenedProject& a, const RecentlyOpenedProject& b) {
        return a.last_open_time > b.last_open_time;
    });
    // Cut after the sort, so the oldest entries are the ones lost.
    if (merged.size() > kMaxRecentlyOpenedProjects) merged.resize(kMaxRecentlyOpenedProjects);
    return merged;
}

}  // namespace

MirnSettings merge_own_changes(const MirnSettings& onDisk, const MirnSettings& base, const MirnSettings& mine) {
    // These own the trees; the group pointers below point into them and are valid only while they
    // live.
    const std::shared_ptr<config_t> b = document_of(base), m = document_of(mine), d = document_of(onDisk);
    config_setting_t* disk = d != nullptr ? record_group(d.get()) : nullptr;
    const config_setting_t* own = m != nullptr ? record_group(m.get()) : nullptr;
    if (disk == nullptr || own == nullptr) return mine;
    merge_group(b != nullptr ? record_group(b.get()) : nullptr, own, disk, true);
    std::string text;
    write_config_text(d.get(), &text);
    Option<MirnSettings> merged = MirnSettings::New::loadFromMemory(text.c_str());
    if (!merged) return mine;
    merged.value.recently_opened_projects =
        base.recently_opened_projects == mine.recently_opened_projects
            ? onDisk.recently_opened_projects
            : merge_recent(onDisk.recently_opened_projects, base.recently_opened_projects, mine.recently_opened_projects);
    return std::move(merged.value);
}

}  // namespace Mirn::Config
