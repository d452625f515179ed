#pragma once
// Mirn::PendingEntity: one node of a tree of entities waiting to join a scene. Plug-ins and
// external-scene entities ask for an entity under a parent (an entity reference, see
// scene/entity_reference.h), possibly with children; the scene keeps the waiting trees and
// attaches them once per frame, after every scene was updated. A node owns its settings record
// and its child nodes. Render thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "scene/change_origin.h"
#include "utils/uuid.h"

namespace Mirn {

struct PendingEntity {
    // The parent reference: empty for the scene's root. For a node queued under another
    // pending node it is the text that led there (that node's Uuid text).
    std::string parentReference;
    Config::EntitySettings settings;
    std::vector<PendingEntity> children;
    // Frames in which the parent reference named no entity; the scene gives up after a bound.
    int32_t unresolvedFrames = 0;
    // Who asked for it: an outside writer's (a plug-in's) joins every state the undo history
    // keeps once attached, an entity's fill-in the state of that moment (scene/outside_changes.h).
    // A node's children go with it either way.
    ChangeOrigin origin = ChangeOrigin::edit;

    // A null reference is taken as empty; the node takes the record over.
    PendingEntity(const char* parentReference, Config::EntitySettings&& settings);

    // When this node's settings Uuid, as lower-case text, equals `reference`, appends a new
    // child node (reference, record) and returns true; otherwise tries the children in order,
    // depth first. False when no node matched; the record is then not taken.
    bool insertChild(const std::string& reference, Config::EntitySettings& settings);
    // The settings Uuids of this node and all its descendants, parent before children.
    std::vector<Uuid> collectUuids() const;
    void collectUuids(std::vector<Uuid>* out) const;
    // Removes the direct children (with their subtrees) whose settings Uuid is `uuid`; deeper
    // descendants are not examined.
    void removeChildren(const Uuid& uuid);
};

}  // namespace Mirn
