#pragma once
// Mirn::UpdateContext lives with the other per-frame records of the entity walk; captures include
// it through this name.

#include "common/scene_events.h"
#include "entity/entity_context.h"
