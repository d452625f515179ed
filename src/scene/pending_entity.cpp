/*
 * Walks the waiting tree by recursion, the node itself before its children, to find a parent for a
 * new record or to list Uuids.
 */
#include "scene/pending_entity.h"

#include <algorithm>

namespace Mirn {

PendingEntity::PendingEntity(const char* reference, Config::EntitySettings&& record)
    : parentReference(reference != nullptr ? reference : ""), settings(std::move(record)) {}

bool PendingEntity::insertChild(const std::string& reference, Config::EntitySettings& record) {
    if (settings.uuid.toString() == reference) {
        // The record is moved only on a match, so after a false result the caller still holds it
        // intact and can offer it to another tree.
        children.emplace_back(reference.c_str(), std::move(record));
        return true;
    }
    for (PendingEntity& child : children) {
        if (child.insertChild(reference, record)) return true;
    }
    return false;
}

std::vector<Uuid> PendingEntity::collectUuids() const {
    std::vector<Uuid> out;
    collectUuids(&out);
    return out;
}

void PendingEntity::collectUuids(std::vector<Uuid>* out) const {
    out->push_back(settings.uuid);
    for (const PendingEntity& child : children) child.collectUuids(out);
}

void PendingEntity::removeChildren(const Uuid& uuid) {
    std::erase_if(children, [&uuid](const PendingEntity& c) { return c.settings.uuid == uuid; });
}

}  // namespace Mirn
