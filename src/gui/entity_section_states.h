#pragma once
// Mirn::EntitySectionStates: which section headers and tree nodes of the property panel stand
// open, per entity, kept by the entity's Uuid. Dear ImGui keeps an open state in the window's
// storage under the header's ID; with IDs made from an entity's address an entity created where
// a deleted one lived (the next project's, a pasted one) took over its open sections, and the
// entries stayed for good. Here each entity has a storage of its own, which the panel makes the
// window's while it draws the entity's editors (ScopedStateStorage). Making the storage of an
// entity not seen before drops those of the entities gone from the scene, so there are never
// more than the scene has entities (and one). Each scene's GuiParameters holds one, so a project
// opened anew starts with every section closed.
//
// Render thread only (inside an ImGui frame for ScopedStateStorage); no locks.

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class EntitySectionStates {
public:
    // The storage of the entity with Uuid `id` (entities without a record share the nil id's).
    // Before a new one is made, the storages of the ids that `liveIds` does not list are dropped
    // (it is called only then).
    ImGuiStorage& storageOf(const Uuid& id, const std::function<std::vector<Uuid>()>& liveIds);
    size_t size() const { return storages_.size(); }
    bool holds(const Uuid& id) const { return storages_.count(id) != 0; }

private:
    std::unordered_map<Uuid, ImGuiStorage> storages_;
};

// While it lives, the current window keeps its open states (headers, tree nodes) in `storage`
// instead of its own; the window's own storage comes back at the end of the scope.
class ScopedStateStorage {
public:
    explicit ScopedStateStorage(ImGuiStorage& storage) : previous_(ImGui::GetStateStorage()) {
        ImGui::SetStateStorage(&storage);
    }
    ~ScopedStateStorage() { ImGui::SetStateStorage(previous_); }
    ScopedStateStorage(const ScopedStateStorage&) = delete;
    ScopedStateStorage& operator=(const ScopedStateStorage&) = delete;

private:
    ImGuiStorage* previous_;
};

}  // namespace Mirn
