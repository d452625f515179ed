#pragma once
// Mirn::SceneManager: the engine service that owns the scenes of the open project, in the order
// of the project's scene records, knows the active scene, builds the scenes when a project is
// loaded or replaced, adds, removes and reorders scenes, switches the active scene on request and
// updates every scene once per frame. It also owns the two shared immediate-drawing contexts
// from which every draw list of the program is made (64-pixel font for scenes and gizmos, 128
// for overlays) and the event set used while no scene is active.
//
// It works directly on the engine's live project settings: the scene at position i belongs to
// the record at position i, has that record's scene_id as index and its root entity points at
// that record's root_entity. Indices are unique within a project; new ones come from
// next_scene_id. Whenever a scene exists one of them is active.
//
// Requests made while scenes are being updated (plug-ins) are queued: scene removals and the
// requested active scene are applied at the start of the next update.
//
// A handle over its implementation. Render thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/ray.h"
#include "scene/scene_id.h"
#include "utils/uuid.h"

namespace Mirn {

class Engine;
class Entity;
class ImDrawContext;
class Scene;
class SceneEvents;
namespace Config {
struct ProjectSettings;
}

class SceneManager {
public:
    struct Impl;
    struct New {
        // Empty of scenes; the engine is given on the render thread (initRenderThread), where
        // the engine handle has its final place.
        static SceneManager create();
    };

    SceneManager();
    explicit SceneManager(std::unique_ptr<Impl> impl);
    ~SceneManager();
    SceneManager(SceneManager&&) noexcept;
    SceneManager& operator=(SceneManager&&) noexcept;  // destroys the scenes held before
    explicit operator bool() const { return impl_ != nullptr; }

    // ---- Life and frame ---------------------------------------------------------------------
    // On the render thread: the drawing contexts (when the engine has a window, so a GL
    // context), then the first scene, which counts as saved.
    void initRenderThread(Engine& engine);
    // One frame: queued removals, the requested active scene, the number shortcuts, Escape,
    // the frame time, the scenes (the active one first; none without an active scene), then the
    // deferred calls they collected. Null rays count as all zero.
    void update(const Ray* mouseRay, const Ray* pointerRay, uint16_t pointerButtons);
    // Attaches the entities queued in every scene this frame (after update, before the entity
    // register is rebuilt).
    void applyPendingEntityAdditions();
    // Destroys every scene; no scene is active. The project records are not touched.
    void clear();
    // Builds one scene per record of the live project settings (adding a scene when there is
    // none) and makes the last active. Scene ids that are invalid or repeat an earlier record's
    // get fresh ones; next_scene_id ends above every id. Raises event 0.
    void loadFromProject();
    // Replaces the live project settings with `project` and rebuilds the scenes, keeping the
    // active scene (or the first when it is gone) and the selected entity where it still
    // exists. The callbacks are called once each, in order: before the scenes go, after they
    // went, after the settings were replaced; any may be empty.
    void applyProjectChange(const Config::ProjectSettings& project, const std::function<void()>& beforeClear,
                            const std::function<void()>& afterClear, const std::function<void()>& afterReplace);

    // ---- Scene list -------------------------------------------------------------------------
    // A new scene (with a new record) at the end; it becomes active at once. Its index.
    int32_t addScene();
    // Removes the scene and its record at once. Removing the active scene makes the first
    // remaining one active; an index no scene has changes nothing.
    void removeScene(int32_t index);
    // Queued for the next update (plug-ins): a removal from outside the operator's hand, made in
    // the states the undo history keeps too (scene/outside_changes.h).
    void requestRemoveScene(int32_t index);
    // Swap the active scene with its neighbour (scene, record and root pointers); false when
    // there is no active scene or no neighbour on that side.
    bool moveActiveSceneUp();
    bool moveActiveSceneDown();

    // ---- Active scene -----------------------------------------------------------------------
    // The index becomes active at the next update when a scene has it then (an unknown index is
    // ignored), unless changes are inhibited.
    void requestActiveScene(int32_t index);
    // Requests the scene at that position / with that Uuid; false when there is none.
    bool selectSceneByIndex(int32_t position);
    bool selectSceneByUuid(const Uuid& uuid);
    // At once, whatever inhibitChange says (the scene list's click, the number shortcuts).
    void setActiveScene(SceneId index);
    Scene* getActiveScene() const;
    SceneId getActiveSceneIndex() const;
    // Where getActiveSceneIndex's value lives, for as long as this manager: for a reader that
    // cannot afford a call per read (a plug-in's trivial getter).
    const SceneId* activeSceneIndexAddress() const;
    Uuid getActiveSceneUuid() const;
    // The active scene's events, or the manager's own set (never ended, so never visible).
    SceneEvents& getActiveSceneEvents();
    // The separate stream scene of the streamer edition when enabled, else the active scene.
    Scene* getStreamScene();
    bool isChangeInhibited() const;
    void setChangeInhibited(bool inhibited);
    // Enabling with no scene of the stream scene's index takes the active scene as stream scene.
    void setStreamSceneEnabled(bool enabled);
    bool isStreamSceneEnabled() const;
    void setStreamScene(SceneId index);
    SceneId getStreamSceneIndex() const;

    // Entities that live outside every scene (the plug-in host's global instances), drawn by
    // every camera after the scene's own tree. Set by their owner every frame before drawing;
    // not owned.
    void setGlobalEntities(std::vector<Entity*> entities);
    const std::vector<Entity*>& globalEntities() const;

    // ---- Lookups ----------------------------------------------------------------------------
    const std::vector<std::unique_ptr<Scene>>& getScenes() const;
    Scene* findSceneByIndex(SceneId index) const;
    Scene* findSceneByUuid(const Uuid& uuid) const;
    // By undecorated name (getSceneName), exactly.
    Scene* findSceneByName(const std::string& name) const;
    // The first scene whose root is the entity or an ancestor of it.
    Scene* findSceneContainingEntity(const Entity* entity) const;
    bool findScenePosition(SceneId index, int32_t* position) const;
    // The root's name ("2: Front" when decorated), else "Scene " and the 1-based position;
    // empty for an unknown index.
    std::string getSceneName(SceneId index, bool decorated) const;
    // The scene panel's header text: "Scenes", " CHANGE INHIBITED" or " (2/3: Front)", and the
    // identifier suffix "###_player_scenes", after the icon glyph.
    std::string headerLabel() const;
    double getFrameDt() const;
    ImDrawContext& getImDrawContext();
    ImDrawContext& getOverlayImDrawContext();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
