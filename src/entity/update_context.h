#pragma once
// Mirn::UpdateContext: the record a scene fills once per frame and passes to every entity's
// update and from there to the entity's video captures. This is its leading part, the fields the
// captures read; the entity layer appends the drawing list, rays, selection, gizmo, input events
// and deferred calls behind them. Render thread.

#include "scene/scene_events.h"

namespace Mirn {

struct UpdateContext {
    double deltaTime = 0.0;          // seconds since the scene manager's previous update
    double time = 0.0;               // time_now_s at this update
    SceneEventsApi* events = nullptr;  // the updating scene's events; null outside a scene
};

}  // namespace Mirn
