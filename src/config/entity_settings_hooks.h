#pragma once
// Hand-written parts of the entity settings records (generated_settings/entity_settings): the
// `children` of an entity, which an external scene never writes. Included by the generated
// source only (it brings libconfig through the settings engine). Any thread.

#include "config/settings_engine.h"

namespace Mirn::Config {

// `children`: read and compared as every list of records; written unless the entity is of kind
// `external_scene`, whose children belong to its scene file (not even when every field is
// asked for).
extern const reflection::FieldHooks entity_children_hooks;

}  // namespace Mirn::Config
