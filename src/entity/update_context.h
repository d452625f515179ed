#pragma once
// Mirn::UpdateContext lives with the other per-frame records of the entity walk; captures include
// it through this name.

#include "entity/entity_context.h"
#include "scene/scene_events.h"
