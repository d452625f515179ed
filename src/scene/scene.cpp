// A scene: creation and destruction, access, loading its tree, the frame update, the queue of
// entities added at run time and the tree panel's drag bookkeeping.

#include "scene/scene.h"

#include <algorithm>
#include <cmath>

#include "config/entity_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity_factory.h"
#include "generated_settings/project_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "scene/entity_reference.h"
#include "scene/entity_register.h"
#include "scene/outside_changes.h"
#include "scene/scene_impl.h"
#include "scene/scene_manager.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {

namespace {

Vec2 window_cursor(Engine& engine) {
    Window& window = engine.window();
    return window.valid() ? window.cursorPositionF() : Vec2{};
}

// True when `e` is `removed` or lies in its subtree.
bool in_subtree(const Entity* removed, const Entity* e) {
    return e != nullptr && (e == removed || removed->isDescendant(e));
}

}  // namespace

std::unique_ptr<Scene> Scene::create(Engine& engine, SceneId index, const Uuid& uuid,
                                     Config::EntitySettings* rootSettings) {
    auto impl = std::make_unique<Impl>();
    impl->engine = &engine;
    impl->root = std::make_unique<Entity>(&engine, rootSettings);
    impl->lastCursor = window_cursor(engine);
    impl->index = index;
    impl->uuid = uuid;
    // The gizmo draws from the manager's shared context; without one (no GL) there is none.
    SceneManager& manager = engine.sceneManager();
    if (manager && manager.getImDrawContext().valid()) {
        impl->gizmo = std::make_unique<Gizmo>(manager.getImDrawContext(), engine.cadPuckMotion());
    }
    return std::make_unique<Scene>(std::move(impl));
}

Scene::Scene(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Only the scene's own id is taken out here. The tree still exists at this point, since impl_ is
// destroyed after this body, and the engine must still be alive.
Scene::~Scene() {
    if (impl_) impl_->engine->entityRegister().unregisterEntity(impl_->uuid);
}

Entity* Scene::getRootEntity() const { return impl_->root.get(); }
ImDraw& Scene::getImDraw() { return impl_->imDraw; }
SceneEvents& Scene::getEvents() { return impl_->events; }
Gizmo* Scene::getGizmo() { return impl_->gizmo.get(); }
const UpdateContext& Scene::getContextBlock() const { return impl_->lastUpdateContext; }
GuiParameters& Scene::guiParameters() { return impl_->gui; }
bool Scene::wasListRowActive() const { return impl_->listRowActive; }
void Scene::setListRowActive(bool active) { impl_->listRowActive = active; }

SceneId Scene::getIndex() const {
    MIRN_ASSERT(impl_ != nullptr);
    return impl_->index;
}

Uuid Scene::getUuid() const {
    MIRN_ASSERT(impl_ != nullptr);
    return impl_->uuid;
}

Entity* Scene::getSelectedEntity() const { return impl_->gui.selected; }
void Scene::setSelectedEntity(Entity* entity) { impl_->gui.selected = entity; }
bool Scene::hasSelectedEntity() const { return impl_->gui.selected != nullptr; }
void Scene::clearSelection() { impl_->gui.selected = nullptr; }

// Has to run while the removed entity is still alive, since in_subtree asks it about its
// descendants. Pointers elsewhere in the tree are kept: with B under A, removing B leaves a
// selection of A alone, while removing A clears a selection of B.
void Scene::forgetEntity(const Entity* removed) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    if (removed == nullptr) return;
    for (Entity** p : {&m.gui.selected, &m.gui.hovered, &m.gui.dragged, &m.previousHovered, &m.pressedEntity,
                       &m.lastUpdateContext.selectedEntity}) {
        if (in_subtree(removed, *p)) *p = nullptr;
    }
}

// An unnamed scene is called by its position in the manager, counted from one: position 0 gives
// "Scene 1". Such a name can change when other scenes come or go, so it is no identifier.
std::string Scene::getName() const {
    const std::string name = impl_->root ? impl_->root->getName() : std::string();
    if (!name.empty()) return name;
    int32_t position = 0;
    const bool listed = impl_->engine->sceneManager().findScenePosition(impl_->index, &position);
    MIRN_ASSERT(listed);
    return "Scene " + std::to_string(position + 1);
}

bool Scene::hasUnsavedChanges() const {
    Engine& engine = *impl_->engine;
    const Config::SceneSettings* live = find_scene_settings(engine.projectSettings(), impl_->index.value);
    const Config::SceneSettings* saved = find_scene_settings(engine.savedProjectSettings(), impl_->index.value);
    if (saved == nullptr) return true;
    if (live == nullptr) return false;
    std::vector<reflection::FieldChange> changes;
    live->diff(*saved, &changes);
    return !changes.empty();
}

// ---- Tree ---------------------------------------------------------------------------------------

void Scene::reset() {
    Impl& m = *impl_;
    // The old tree goes first, while the pointers into it are still ours to drop.
    m.gui = GuiParameters{};
    m.previousHovered = nullptr;
    m.pressedEntity = nullptr;
    m.lastUpdateContext.selectedEntity = nullptr;
    // An entity given no settings record stands in, so the root is not null even if nothing is
    // loaded afterwards. addEntitiesToScene attaches nothing to a parent without a record.
    m.root = std::make_unique<Entity>(m.engine, nullptr);
}

// Whatever was there is discarded first, so a tree that cannot be instantiated leaves the empty
// root and no selection.
void Scene::loadEntities(Config::EntitySettings* rootSettings) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    reset();
    Impl& m = *impl_;
    std::unique_ptr<Entity> loaded = instantiate_entity(m.engine, rootSettings, m.engine->appKind());
    if (!loaded) return;
    m.root = std::move(loaded);
    // Follows the first child at each level: a root holding A and B, with C under A, selects C; a
    // root without children is selected itself. A null first child also ends the walk.
    Entity* leaf = m.root.get();
    while (!leaf->getChildren().empty() && leaf->getChildren().front()) leaf = leaf->getChildren().front().get();
    m.gui.selected = leaf;
}

void Scene::setRootEntity(std::unique_ptr<Entity> root) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    reset();
    if (root) impl_->root = std::move(root);
}

// ---- Frame ----------------------------------------------------------------------------------------

void Scene::update(double deltaTime, double time, const Ray& mouseRay, ImDrawContext* drawContext,
                   uint16_t pointerButtons, const Ray& pointerRay, std::vector<DeferredCall>* deferredCalls) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    if (drawContext != nullptr && drawContext->valid()) {
        ImDraw fresh = ImDraw::create(*drawContext, mouseRay);
        ImDraw::replace(m.imDraw, fresh);
    } else {
        m.imDraw.destroy();
    }
    // Entities find a gizmo in the context only in the active scene; in the others, and in a scene
    // created without one, it is null.
    Gizmo* gizmo = m.gizmo && m.engine->sceneManager().getActiveScene() == this ? m.gizmo.get() : nullptr;

    UpdateContext context;
    context.deltaTime = deltaTime;
    context.time = time;
    context.events = &m.events;
    context.imDraw = &m.imDraw;
    context.mouseRay = mouseRay;
    context.pointerButtons = pointerButtons;
    context.selectedEntity = m.gui.selected;
    context.pointerRay = pointerRay;
    context.gizmo = gizmo;
    if (m.engine->window().valid()) context.inputEvents = m.engine->window().lastEvents();
    context.deferredCalls = deferredCalls;
    // Stored in the scene before the walk, which gets the stored object's address. When
    // forgetEntity runs in mid-update, it thus clears the selection in the very context that the
    // remaining entities read, which it could not do for a local one.
    m.lastUpdateContext = std::move(context);

    if (m.root) m.root->updateRecursive(&m.lastUpdateContext, mat4_identity());
    m.events.endFrame();
}

// ---- Queued additions -----------------------------------------------------------------------------

void Scene::addPluginEntity(const char* parentReference, Config::EntitySettings&& settings, ChangeOrigin origin) {
    // The parent may itself still be queued, so a non-empty reference is first offered to the
    // waiting trees. On a match the record hangs under that node and shares the origin of the
    // tree's top entry; on a miss insertChild leaves it untouched for the move further down.
    Impl& m = *impl_;
    const std::string reference = parentReference != nullptr ? parentReference : "";
    if (!reference.empty()) {
        for (PendingEntity& queued : m.pendingAdditions) {
            if (queued.insertChild(reference, settings)) return;
        }
    }
    m.pendingAdditions.emplace_back(reference.c_str(), std::move(settings));
    m.pendingAdditions.back().origin = origin;
}

void Scene::removePendingEntity(const Uuid& uuid) {
    std::vector<PendingEntity>& queue = impl_->pendingAdditions;
    for (PendingEntity& queued : queue) queued.removeChildren(uuid);
    std::erase_if(queue, [&uuid](const PendingEntity& p) { return p.settings.uuid == uuid; });
}

std::vector<Uuid> Scene::getPendingEntityUuids() const {
    std::vector<Uuid> out;
    for (const PendingEntity& queued : impl_->pendingAdditions) queued.collectUuids(&out);
    return out;
}

namespace {

void collect_node_uuids(const PendingEntity& node, PodVec<Uuid>* out) {
    reflection::collect_uuids(node.settings, out);
    for (const PendingEntity& child : node.children) collect_node_uuids(child, out);
}

}  // namespace

void Scene::collectQueuedUuids(PodVec<Uuid>* out) const {
    for (const PendingEntity& queued : impl_->pendingAdditions) collect_node_uuids(queued, out);
}

// A child that cannot be instantiated is left out with everything under it. The node's own record
// is not moved here: whoever attaches the returned entity does that, as this method does for the
// children.
std::unique_ptr<Entity> Scene::addEntitiesRecursive(PendingEntity& node, Engine& engine) {
    std::unique_ptr<Entity> entity = instantiate_entity(&engine, &node.settings, engine.appKind());
    if (!entity) return nullptr;
    for (PendingEntity& child : node.children) {
        std::unique_ptr<Entity> made = addEntitiesRecursive(child, engine);
        if (made) entity->addChildWithSettings(std::move(made), std::move(child.settings));
    }
    return entity;
}

void Scene::addEntitiesToScene() {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    if (m.pendingAdditions.empty()) return;
    // The queue is emptied before the loop because instantiating or attaching an entity may queue
    // more through addPluginEntity; appending to the vector being walked could invalidate the
    // references into it.
    std::vector<PendingEntity> queue = std::move(m.pendingAdditions);
    m.pendingAdditions.clear();
    std::vector<PendingEntity> waiting;
    for (PendingEntity& queued : queue) {
        Entity* parent = queued.parentReference.empty()
                             ? m.root.get()
                             : find_entity_by_reference(queued.parentReference.c_str(), m.root.get());
        if (parent == nullptr || parent->getSettings() == nullptr) {
            // Perhaps the parent joins later (queued in another scene, registered at the next
            // rebuild): the entry waits, for a bounded number of frames, without holding back
            // the others.
            if (queued.unresolvedFrames == 0) MIRN_LOG_ERROR("Error: Could not add entity, unable to find parent entity!");
            // With a bound of 3, for instance, the entry waits after its first and second failing
            // frame and is dropped in the third. The error above is logged just for the first.
            if (++queued.unresolvedFrames >= kPendingParentFrames) {
                MIRN_LOG_ERROR("Dropped the queued entity %s: no parent entity \"%s\" within %d frames",
                               queued.settings.uuid.toString().c_str(), queued.parentReference.c_str(),
                               kPendingParentFrames);
            } else {
                waiting.push_back(std::move(queued));
            }
            continue;
        }
        std::unique_ptr<Entity> made = addEntitiesRecursive(queued, *m.engine);
        if (!made) continue;
        const Entity& added = *made;
        parent->addChildWithSettings(std::move(made), std::move(queued.settings));
        // Must follow the attachment: it reads the entity's parent and its place among the
        // children, and does nothing for an entity without a parent.
        keep_entity_added(*m.engine, added, queued.origin);
    }
    // Anything queued while attaching waits behind the older entries.
    for (PendingEntity& late : m.pendingAdditions) waiting.push_back(std::move(late));
    m.pendingAdditions = std::move(waiting);
}

// ---- Tree panel -------------------------------------------------------------------------------------

void Scene::trackTreeDrag(Vec2 cursor, bool leftButtonDown) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Impl& m = *impl_;
    if (!m.root) return;
    GuiParameters& gui = m.gui;
    // Only the change from up to down records the pressed row, so moving onto another row with the
    // button held does not make that row draggable.
    if (leftButtonDown && !m.previousMouseDown) {
        m.pressedEntity = gui.hovered;
    } else if (!leftButtonDown) {
        m.pressedEntity = nullptr;
    }
    if (gui.dragged == nullptr) {
        const float moved = std::hypot(cursor.x - m.lastCursor.x, cursor.y - m.lastCursor.y);
        // A drag starts when the cursor moved and the row under it is both the previous call's and
        // the one pressed; moving from (10, 10) to (13, 14) gives 5. With the button up
        // pressedEntity is null, so none can start.
        if (moved > 0 && gui.hovered != nullptr && gui.hovered == m.previousHovered &&
            gui.hovered->getSettings() != nullptr && gui.hovered == m.pressedEntity) {
            gui.dragged = gui.hovered;
        }
    } else if (!leftButtonDown) {
        Entity* dragged = gui.dragged;
        Entity* target = gui.hovered;
        // An entity cannot go under or beside itself or its own descendants, so such a drop is
        // ignored. Dropping between rows places it after the target as a sibling, which the root
        // cannot have; dropping onto the root makes it the first child.
        if (dragged != nullptr && target != nullptr && dragged != target && !dragged->isDescendant(target) &&
            (!gui.dropBetween || target != m.root.get())) {
            dragged->relocateEntity(target, gui.dropBetween ? RelocateMode::AfterTarget
                                                            : RelocateMode::FirstChildOfTarget);
        }
        gui.dragged = nullptr;
    }
    // These become the previous values for the next call, so they are saved after the comparisons
    // above and before beginTree prepares the parameters for the next tree.
    m.lastCursor = cursor;
    m.previousMouseDown = leftButtonDown;
    m.previousHovered = gui.hovered;
    gui.beginTree();
}

}  // namespace Mirn
