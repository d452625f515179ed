#pragma once
// Mirn::Scene: one scene of the open project: a tree of entities under one root entity, with its
// own draw list, scene events, manipulation gizmo, selection and tree-panel state, and the queue
// of entities that plug-ins and external scenes add while the frame runs.
//
// A scene mirrors one scene record of the project settings: its index is the record's
// `scene_id`, its Uuid the record's `uuid`, and its root entity mirrors the record's
// `root_entity`. The entity tree and the settings tree have one shape (entity/entity.h), so every
// edit of the scene is an edit of the project settings; the scene stores nothing apart from them.
// The scene manager owns every scene and updates them once per frame.
//
// A handle over its implementation. Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/option.h"
#include "entity/entity_context.h"
#include "scene/change_origin.h"
#include "scene/scene_id.h"
#include "utils/pod_vec.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class Entity;
class Gizmo;
class ImDraw;
class ImDrawContext;
class SceneEvents;
struct GuiParameters;
struct PendingEntity;
namespace Config {
struct EntitySettings;
}

class Scene {
public:
    struct Impl;

    // A valid scene: an empty root entity (with `rootSettings`, which may be null), no draw list
    // until the first update, new events, a gizmo when the scene manager has a drawing context,
    // nothing selected or queued.
    static std::unique_ptr<Scene> create(Engine& engine, SceneId index, const Uuid& uuid,
                                         Config::EntitySettings* rootSettings);
    explicit Scene(std::unique_ptr<Impl> impl);
    // Removes the scene's Uuid from the entity register, then destroys the queue, the gizmo,
    // the events, the draw list and the entity tree.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool isValid() const { return impl_ != nullptr; }
    Entity* getRootEntity() const;
    ImDraw& getImDraw();
    SceneEvents& getEvents();
    Gizmo* getGizmo();  // null without a drawing context
    const UpdateContext& getContextBlock() const;
    SceneId getIndex() const;
    Uuid getUuid() const;
    Entity* getSelectedEntity() const;
    void setSelectedEntity(Entity* entity);
    bool hasSelectedEntity() const;
    void clearSelection();
    // Drops every pointer of the selection, the tree panel and the stored context that names
    // `removed` or an entity of its subtree (called before a subtree is destroyed).
    void forgetEntity(const Entity* removed);
    GuiParameters& guiParameters();
    // The root entity's name; when empty "Scene " and the scene's 1-based position in the scene
    // manager's list (so it follows moves).
    std::string getName() const;
    // True when the saved project has no record of this index, or the records differ.
    bool hasUnsavedChanges() const;
    bool wasListRowActive() const;
    void setListRowActive(bool active);

    // ---- Tree --------------------------------------------------------------------------------
    // Both reset the scene first (a new empty root replaces the tree, the selection and the
    // tree-panel state are cleared). loadEntities then builds the tree from the record (which
    // must outlive the scene's use of it) and selects the first leaf.
    void loadEntities(Config::EntitySettings* rootSettings);
    void setRootEntity(std::unique_ptr<Entity> root);

    // One frame: a fresh draw list from the shared context (none when it is empty), the update
    // context, the entity tree's update, then the end of the events' frame.
    void update(double deltaTime, double time, const Ray& mouseRay, ImDrawContext* drawContext,
                uint16_t pointerButtons, const Ray& pointerRay, std::vector<DeferredCall>* deferredCalls);

    // ---- Queued additions ----------------------------------------------------------------------
    // Queues an entity under the parent named by the reference (empty: the root entity). A
    // reference that is the Uuid text of an entity queued earlier puts it below that one.
    // `origin`: a plug-in's entity or an entity's fill-in, no edit of the operator's
    // (PendingEntity::origin); one queued below a queued entity goes as that one does.
    void addPluginEntity(const char* parentReference, Config::EntitySettings&& settings,
                         ChangeOrigin origin = ChangeOrigin::edit);
    void removePendingEntity(const Uuid& uuid);
    std::vector<Uuid> getPendingEntityUuids() const;
    // Appends every uuid and capture_uuid inside the queued records, nested ones included
    // (copies queued in the same frame must not take each other's identifiers).
    void collectQueuedUuids(PodVec<Uuid>* out) const;
    // Attaches every queued entity whose parent can be found. An entry whose parent reference
    // names no entity stays queued for the next frames and is dropped with an error after
    // kPendingParentFrames frames; it never holds back the other entries.
    void addEntitiesToScene();
    static constexpr int32_t kPendingParentFrames = 120;
    // The entity tree of a queued node, each queued child attached under its parent with its
    // record; null when the node's kind makes no entity.
    static std::unique_ptr<Entity> addEntitiesRecursive(PendingEntity& node, Engine& engine);

    // ---- Tree panel -----------------------------------------------------------------------------
    // The drag-and-drop bookkeeping of the entity tree panel, run before the tree is drawn with
    // the window's cursor and left button: a press remembers the node under the pointer, a
    // move with the button held over that node starts a drag, and a release ends it, moving
    // the dragged entity after (drop between nodes) or into the hovered node unless that would
    // put it inside itself or next to the root. Resets the hover and drop state for the draw.
    void trackTreeDrag(Vec2 cursor, bool leftButtonDown);

    // ---- Imports ---------------------------------------------------------------------------------
    // Reads an entity settings file (.tscene, .tolage) or text, gives every Uuid that the
    // project already uses a fresh value (references follow), and adds the record as a scene.
    static void importEntityFromFile(Engine& engine, const std::string& path);
    static void importEntityFromMemory(Engine& engine, const std::string& text);
    // The same for a record already read (a scene file read away from the render thread).
    static void importEntityRecord(Engine& engine, Option<Config::EntitySettings> loaded);
    // Adds a copy of the record as a scene (no Uuid remapping); the index of the scene that got it.
    static int32_t addSceneFromSettings(Engine& engine, const Config::EntitySettings& settings);
    // The one scene of a project whose single root is empty is reused (it keeps its index and
    // Uuid and stays active); otherwise a new scene is added and becomes active. Returns the
    // index of the scene that got the record; invalid when nothing was loaded.
    static SceneId addImportedScene(Engine& engine, Option<Config::EntitySettings> loaded);

    Impl& impl() { return *impl_; }

private:
    void reset();
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
