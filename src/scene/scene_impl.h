#pragma once
// The scene's implementation object (scene.cpp and its companions only). Members are destroyed
// in reverse order: the queue, the gizmo, the events, the draw list, the entity tree and then the
// stored update context.

#include <memory>
#include <vector>

#include "common/scene_events.h"
#include "entity/entity.h"
#include "graphics/im_draw/im_draw.h"
#include "gui/gizmo/gizmo.h"
#include "gui/gui_parameters.h"
#include "scene/pending_entity.h"
#include "scene/scene.h"

namespace Mirn {

struct Scene::Impl {
    Engine* engine = nullptr;
    UpdateContext lastUpdateContext;
    std::unique_ptr<Entity> root;
    ImDraw imDraw;
    GuiParameters gui;
    Vec2 lastCursor;
    Entity* previousHovered = nullptr;
    bool previousMouseDown = false;
    Entity* pressedEntity = nullptr;
    SceneEvents events;
    SceneId index;
    Uuid uuid;
    bool listRowActive = false;
    std::unique_ptr<Gizmo> gizmo;
    std::vector<PendingEntity> pendingAdditions;
};

}  // namespace Mirn
