/*
 * Looks up an entity's storage by Uuid and, only on a miss, sweeps out dead entities' storages
 * before inserting.
 */
#include "gui/entity_section_states.h"

#include <unordered_set>

namespace Mirn {

ImGuiStorage& EntitySectionStates::storageOf(const Uuid& id, const std::function<std::vector<Uuid>()>& liveIds) {
    if (auto found = storages_.find(id); found != storages_.end()) return found->second;
    if (!storages_.empty() && liveIds) {
        const std::vector<Uuid> live = liveIds();
        const std::unordered_set<Uuid> alive(live.begin(), live.end());
        for (auto it = storages_.begin(); it != storages_.end();) {
            // The nil entry stays even when unlisted, because entities without a record share it.
            it = it->first.isNil() || alive.count(it->first) != 0 ? std::next(it) : storages_.erase(it);
        }
    }
    // Inserts an empty storage; rehashing leaves references to other entries valid.
    return storages_[id];
}

}  // namespace Mirn
