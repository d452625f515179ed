#pragma once
// What an outside writer (a plug-in) adds to or removes from the scenes is its own, not an edit of
// the operator's. Once the live project has the change, these make it in every copy of the project
// that the undo history keeps (Engine::changeProjectFromOutside): no undo or redo takes an added
// entity or scene back or brings a removed one back, and the change never makes a step. What a
// new entity or scene takes (Uuids, a scene id) is free in every kept state as well, so that no
// undo or redo puts two of one into the project. What an entity fills in of its own part after an
// edit (ChangeOrigin::fillIn) goes only into the state of that moment (Engine::fillInProject), so
// that it goes with that edit. Render thread only.

#include "scene/change_origin.h"
#include "scene/scene_id.h"
#include "scene/stream_walks.h"

namespace Mirn {

class Engine;
class Entity;
struct Uuid;
namespace Config {
struct EntitySettings;
}

// `entity` has just joined its parent in the live project: its record (with its subtree) joins
// the same parent, at the same place or the end, in the kept states that have the parent (every
// one for an outside writer's, the state of this moment for a fill-in; an edit's is left alone).
void keep_entity_added(Engine& engine, const Entity& entity, ChangeOrigin origin);
// The entity `uuid` has just left the live project: its record goes from the kept states (as
// above).
void keep_entity_removed(Engine& engine, const Uuid& uuid, ChangeOrigin origin);
// Adds `root` as a scene (Scene::addSceneFromSettings) after giving what it uses of the kept
// states' Uuids fresh ones (`options` as for prepare_entity_copy), with a scene id no kept state
// has, and adds the scene to every kept state. The index of the scene that got it.
SceneId add_scene_from_outside(Engine& engine, Config::EntitySettings root, EntityCopyOptions options);
// The scene `uuid` has just left the live project: it goes from every kept state.
void keep_scene_removed_from_outside(Engine& engine, const Uuid& uuid);

}  // namespace Mirn
