// The entity base: construction and destruction, access, the tree operations that edit the entity
// tree and the settings tree together, templates and the subtree walks.

#include "entity/entity.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "config/entity_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "math/mat4.h"
#include "scene/entity_register.h"
#include "scene/outside_changes.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

// Deeper descendants point into their parent record's `children` storage; a record that moves
// (vector growth, insertion, erasure) must take that storage along, never copy it.
static_assert(std::is_nothrow_move_constructible_v<Config::EntitySettings> &&
                  std::is_nothrow_move_assignable_v<Config::EntitySettings>,
              "entity records must move without copying their children");

namespace {

// Re-pointing of the child entities of one parent around a change of its record's `children`
// (invariant: each child points at the element of its own record). Before the change it notes,
// per child whose record sits in the vector, the index that record will have afterwards; after
// the change it points each noted child at that element. Records are found by address, so a
// record without an entity (a kind with no entity class) is stepped over.
class RecordRepointer {
public:
    // `delta` is +1 for an insertion and -1 for an erasure at `at`; the erased record's own
    // entity (if any) must not be among `children` any more.
    RecordRepointer(std::vector<std::unique_ptr<Entity>>& children, const std::vector<Config::EntitySettings>& records,
                    size_t at, int delta) {
        const Config::EntitySettings* first = records.data();
        const Config::EntitySettings* last = first + records.size();
        entries_.reserve(children.size());
        for (std::unique_ptr<Entity>& child : children) {
            if (!child) continue;
            const Config::EntitySettings* s = child->getSettings();
            if (s < first || s >= last) continue;
            auto index = MIRN_CAST(size_t, s - first);
            if (index >= at) index = delta > 0 ? index + 1 : index - 1;
            entries_.push_back({child.get(), index});
        }
    }
    void apply(std::vector<Config::EntitySettings>& records) {
        for (const Entry& e : entries_) e.child->setSettings(&records[e.index]);
    }

private:
    struct Entry {
        Entity* child;
        size_t index;
    };
    std::vector<Entry> entries_;
};

// The position of `record` in `records`, or records.size() when it is not one of them.
size_t record_index(const std::vector<Config::EntitySettings>& records, const Config::EntitySettings* record) {
    const Config::EntitySettings* first = records.data();
    if (record < first || record >= first + records.size()) return records.size();
    return MIRN_CAST(size_t, record - first);
}

}  // namespace

Entity::Entity(Engine* engine, Config::EntitySettings* settings) : engine_(engine), settings_(settings) {
    // The kind's settings are made before anything reads them: a record created in code and
    // never written holds no member yet, and would read (const) as the shared defaults, whose
    // capture identifiers every such record shares.
    if (settings_ != nullptr) reflection::make_selected_members(settings_);
}

Entity::~Entity() {
    if (engine_ != nullptr && settings_ != nullptr) engine_->entityRegister().unregisterEntity(settings_->uuid);
    childrenToRemove_.clear();
    // Child by child, in order; each unregisters itself while its record still exists.
    for (std::unique_ptr<Entity>& child : children_) child.reset();
}

const char* Entity::getTypeName() const { return parent_ == nullptr ? "Root Entity" : "Entity"; }

const char* Entity::getIcon() const { return "\xEE\x81\xA1"; }  // U+E061

void Entity::doUpdate(UpdateContext* /*context*/, Mat4* /*world*/) {}

void Entity::doDraw(DrawContext* /*context*/, const Mat4& /*model*/, const Mat4& /*viewProjection*/) {}

void Entity::doDrawGuiProperties(GuiParameters* /*parameters*/) {}

bool Entity::usesPostRotation() const { return false; }

Uuid Entity::getUuid() const { return settings_ != nullptr ? settings_->uuid : Uuid(); }

std::string Entity::getName() const { return settings_ != nullptr ? settings_->id : std::string(); }

void Entity::resetTransform() {
    if (settings_ == nullptr) return;
    settings_->position = Vec3{};
    settings_->scale = Vec3{1, 1, 1};
    settings_->lock_scale = true;
    settings_->pre_rotation = Rotation::identity();
    settings_->rotation = Rotation::identity();
}

void Entity::setHidden(bool hidden) {
    if (settings_ != nullptr) {
        settings_->disabled = hidden;
    } else {
        disabled_ = hidden;
    }
}

bool Entity::isDisabled() const { return settings_ != nullptr ? settings_->disabled : disabled_; }

StereoEye Entity::getEye() const { return settings_ != nullptr ? settings_->eye : eye_; }

void Entity::setEye(StereoEye eye) {
    if (settings_ != nullptr) {
        settings_->eye = eye;
    } else {
        eye_ = eye;
    }
}

bool Entity::isHiddenInTree() const {
    for (const Entity* e = this; e != nullptr; e = e->parent_) {
        if (e->settings_ == nullptr) return e->disabled_;
        if (e->settings_->disabled) return true;
    }
    return false;
}

bool Entity::isDescendant(const Entity* entity) const {
    if (entity == nullptr) return false;
    for (const std::unique_ptr<Entity>& child : children_) {
        if (child.get() == entity || (child && child->isDescendant(entity))) return true;
    }
    return false;
}

std::vector<Uuid> Entity::visitRecursive() const {
    std::vector<Uuid> out;
    // Explicit stack: trees may be deep enough to make recursion a concern.
    std::vector<const Entity*> stack;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const Entity* e = stack.back();
        stack.pop_back();
        if (e == nullptr) continue;
        out.push_back(e->getUuid());
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it) stack.push_back(it->get());
    }
    return out;
}

void Entity::swapSettings(Entity* other) {
    if (other != nullptr) std::swap(settings_, other->settings_);
}

// ---- Structure ----------------------------------------------------------------------------------

void Entity::addChild(std::unique_ptr<Entity> child) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    MIRN_ASSERT(child != nullptr && child->parent_ == nullptr);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

Config::EntitySettings* Entity::insertRecord(size_t index, Config::EntitySettings&& settings) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    std::vector<Config::EntitySettings>& records = settings_->children;
    MIRN_CAST(int32_t, records.size() + 1);  // record counts stay in the i32 range
    RecordRepointer repoint(children_, records, index, +1);
    records.insert(records.begin() + MIRN_CAST(std::ptrdiff_t, index), std::move(settings));
    repoint.apply(records);
    return &records[index];
}

void Entity::addChildWithSettings(std::unique_ptr<Entity> child, Config::EntitySettings&& settings) {
    MIRN_ASSERT(child != nullptr && child->parent_ == nullptr);
    MIRN_ASSERT(settings_ != nullptr);
    child->settings_ = insertRecord(settings_->children.size(), std::move(settings));
    child->parent_ = this;
    children_.push_back(std::move(child));
}

Entity* Entity::addChildAfter(Entity* sibling, std::unique_ptr<Entity> child, Config::EntitySettings&& settings) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (child == nullptr) return nullptr;
    if (child->parent_ != nullptr) {
        MIRN_LOG_ERROR("Child already has a parent");
        return nullptr;
    }
    size_t at = 0;
    if (sibling != nullptr) {
        auto it = std::find_if(children_.begin(), children_.end(),
                               [sibling](const std::unique_ptr<Entity>& c) { return c.get() == sibling; });
        if (it == children_.end()) {
            MIRN_LOG_ERROR("Could not find sibling!");
            return nullptr;
        }
        at = MIRN_CAST(size_t, it - children_.begin()) + 1;
    }
    if (settings_ != nullptr) {
        // The record goes where the record of the entity now at the insertion point stands, so
        // records without entities keep their place before it.
        std::vector<Config::EntitySettings>& records = settings_->children;
        size_t recordAt = records.size();
        for (size_t i = at; i < children_.size() && recordAt == records.size(); ++i) {
            if (children_[i]) recordAt = record_index(records, children_[i]->settings_);
        }
        child->settings_ = insertRecord(recordAt, std::move(settings));
    }
    child->parent_ = this;
    Entity* raw = child.get();
    children_.insert(children_.begin() + MIRN_CAST(std::ptrdiff_t, at), std::move(child));
    return raw;
}

DetachedEntity Entity::removeChild(Entity* child) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    DetachedEntity out;
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const std::unique_ptr<Entity>& c) { return c && c.get() == child; });
    if (it == children_.end()) return out;
    out.entity = std::move(*it);
    children_.erase(it);
    if (settings_ != nullptr) {
        std::vector<Config::EntitySettings>& records = settings_->children;
        const size_t index = record_index(records, child->settings_);
        if (index < records.size()) {
            RecordRepointer repoint(children_, records, index, -1);
            out.settings = std::make_unique<Config::EntitySettings>(std::move(records[index]));
            records.erase(records.begin() + MIRN_CAST(std::ptrdiff_t, index));
            repoint.apply(records);
            child->settings_ = out.settings.get();
        }
    }
    child->parent_ = nullptr;
    return out;
}

bool Entity::relocateEntity(Entity* target, int32_t mode) {
    if (mode != static_cast<int32_t>(RelocateMode::AfterTarget) &&
        mode != static_cast<int32_t>(RelocateMode::FirstChildOfTarget)) {
        MIRN_LOG_ERROR("Internal error!");
        return false;
    }
    return relocateEntity(target, static_cast<RelocateMode>(mode));
}

bool Entity::relocateEntity(Entity* target, RelocateMode mode) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    // Everything is checked before the entity is detached: a refused move leaves both trees as
    // they were and destroys nothing.
    if (mode != RelocateMode::AfterTarget && mode != RelocateMode::FirstChildOfTarget) {
        MIRN_LOG_ERROR("Internal error!");
        return false;
    }
    if (parent_ == nullptr || parent_->settings_ == nullptr ||
        record_index(parent_->settings_->children, settings_) == parent_->settings_->children.size()) {
        MIRN_LOG_ERROR("Can't move an entity whose record its parent does not hold");
        return false;
    }
    if (target == nullptr) {
        MIRN_LOG_ERROR("No target to move the entity to");
        return false;
    }
    if (target == this || isDescendant(target)) {
        MIRN_LOG_ERROR("Can't move an entity into its own subtree");
        return false;
    }
    Entity* destination = mode == RelocateMode::AfterTarget ? target->parent_ : target;
    if (destination == nullptr || destination->settings_ == nullptr) {
        MIRN_LOG_ERROR("Can't move an entity there: the destination has no settings");
        return false;
    }

    DetachedEntity detached = parent_->removeChild(this);
    MIRN_ASSERT(detached.entity != nullptr && detached.settings != nullptr);
    if (mode == RelocateMode::AfterTarget) {
        destination->addChildAfter(target, std::move(detached.entity), std::move(*detached.settings));
    } else if (target->children_.empty()) {
        target->addChildWithSettings(std::move(detached.entity), std::move(*detached.settings));
    } else {
        target->addChildAfter(nullptr, std::move(detached.entity), std::move(*detached.settings));
    }
    MIRN_ASSERT(parent_ == destination);
    return true;
}

void Entity::queueChildRemoval(Entity* child, ChangeOrigin origin) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (child == nullptr) return;
    childrenToRemove_.push_back(child);
    if (origin != ChangeOrigin::edit) notEditRemovals_.emplace_back(child, origin);
}

void Entity::clearSelectionsOf(const Entity* removed) const {
    if (engine_ == nullptr) return;
    SceneManager& manager = engine_->sceneManager();
    if (!manager) return;
    // The selection and the tree panel's pointers into the subtree go before it does.
    for (const std::unique_ptr<Scene>& scene : manager.getScenes()) scene->forgetEntity(removed);
}

void Entity::processChildRemovals(std::vector<DeferredCall>* deferredCalls) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    // Taken first: destroying a subtree may queue nothing here, but a removal must not see
    // entries added while it runs.
    std::vector<Entity*> queue = std::move(childrenToRemove_);
    childrenToRemove_.clear();
    const std::vector<std::pair<const Entity*, ChangeOrigin>> notEdits = std::move(notEditRemovals_);
    notEditRemovals_.clear();
    for (Entity* removed : queue) {
        if (removed == nullptr) continue;
        auto it = std::find_if(children_.begin(), children_.end(),
                               [removed](const std::unique_ptr<Entity>& c) { return c.get() == removed; });
        if (it == children_.end()) continue;  // queued twice, or moved away meanwhile
        ChangeOrigin origin = ChangeOrigin::edit;
        for (const auto& [entity, by] : notEdits) {
            if (entity == removed) origin = by;
        }
        const Uuid uuid = removed->getUuid();
        clearSelectionsOf(removed);
        forgetSubtree(deferredCalls, removed);
        const size_t index = settings_ != nullptr ? record_index(settings_->children, removed->settings_) : 0;
        if (settings_ != nullptr && index < settings_->children.size()) {
            std::vector<Config::EntitySettings>& records = settings_->children;
            std::unique_ptr<Entity> owned = std::move(*it);
            children_.erase(it);
            RecordRepointer repoint(children_, records, index, -1);
            owned->parent_ = nullptr;
            owned.reset();  // the subtree goes while its records still exist
            records.erase(records.begin() + MIRN_CAST(std::ptrdiff_t, index));
            repoint.apply(records);
        } else {
            (*it)->parent_ = nullptr;
            children_.erase(it);
        }
        if (engine_ != nullptr && *engine_) keep_entity_removed(*engine_, uuid, origin);
    }
}

// ---- Templates ------------------------------------------------------------------------------------

void Entity::applyTemplate(const Config::TemplateEntitySettings& entry) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (settings_ == nullptr || !settings_->is_template) return;
    templateApplied_ = true;
    Config::EntitySettings& s = *settings_;
    savedTemplate_.name = s.id.empty() ? s.uuid.toString() : s.id;
    savedTemplate_.position = s.position;
    savedTemplate_.rotation = s.rotation;
    savedTemplate_.rotation_order = s.rotation_order;
    savedTemplate_.pre_rotation = s.pre_rotation;
    savedTemplate_.pre_rotation_order = s.pre_rotation_order;
    savedTemplate_.scale = s.scale;
    savedTemplate_.lock_scale = s.lock_scale;
    savedTemplate_.disabled = s.disabled;
    write_template_placement(s, entry);
}

void Entity::toggleTemplate() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    const bool wasApplied = templateApplied_;
    const Config::TemplateEntitySettings saved = savedTemplate_;
    applyTemplate(saved);
    templateApplied_ = !wasApplied;
}

// ---- Subtree walks ----------------------------------------------------------------------------------

void Entity::forgetSubtree(std::vector<DeferredCall>* calls, const Entity* entity) {
    if (calls == nullptr || calls->empty() || entity == nullptr) return;
    std::erase_if(*calls, [entity](const DeferredCall& c) { return c.owner == entity; });
    for (const std::unique_ptr<Entity>& child : entity->children_) {
        if (calls->empty()) return;
        forgetSubtree(calls, child.get());
    }
}

Entity* get_root_entity(Entity* entity) {
    while (entity != nullptr && entity->getParent() != nullptr) entity = entity->getParent();
    return entity;
}

bool Entity::subtreeContains(const Entity* entity, const std::vector<std::unique_ptr<Entity>>& list) {
    const Uuid wanted = entity != nullptr ? entity->getUuid() : Uuid();
    bool found = false;
    for (const std::unique_ptr<Entity>& e : list) {
        if (!e) continue;
        found = found || e->getUuid() == wanted || subtreeContains(entity, e->children_);
    }
    return found;
}

}  // namespace Mirn
