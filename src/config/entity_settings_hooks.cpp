/*
 * Supplies the save hook for an entity's list of children, which writes the list through the
 * ordinary vector writer except for external scenes.
 */
#include "config/entity_settings_hooks.h"

#include "generated_settings/entity_settings.h"

namespace Mirn::Config {

namespace {

bool save_children(config_setting_t* group, const reflection::FieldInfo* field, const void* record,
                   const void* /*defaults: an entity's children default to none*/, int flags) {
    const auto* entity = static_cast<const EntitySettings*>(record);
    if (entity->type == EntityType::external_scene) return true;
    return detail::save_vector(group, field->name, &entity->children, flags, *field->element);
}

}  // namespace

// The two null slots leave reading and comparing to the engine's usual list handling.
constinit const reflection::FieldHooks entity_children_hooks = {nullptr, &save_children, nullptr};

}  // namespace Mirn::Config
