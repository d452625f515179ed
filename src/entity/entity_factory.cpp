#include "entity/entity_factory.h"

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_kind_info.h"
#include "entity/placeholder_entity.h"
#include "generated_settings/entity_settings.h"

namespace Mirn {

namespace {

using Config::EntityType;

bool is_enumerated(EntityType kind) {
    const auto value = static_cast<int32_t>(kind);
    return value >= static_cast<int32_t>(EntityType::entity) && value <= static_cast<int32_t>(EntityType::texture_export);
}

// The kind's record: a plug-in entity's own kind when a plug-in registered its type id, else the
// built-in record of the kind value.
const EntityKindInfo* find_kind(Engine* engine, const Config::EntitySettings& settings) {
    if (engine == nullptr || !*engine) return nullptr;
    const EntityKindRegistry& kinds = engine->entityKinds();
    if (settings.type == EntityType::plugin_entity) {
        if (const EntityKindInfo* plugin = kinds.findPlugin(settings.typeData.plugin_entity().type_id)) return plugin;
    }
    return kinds.find(settings.type);
}

std::unique_ptr<Entity> create_for_kind(Engine* engine, Config::EntitySettings* settings, ApplicationType appKind) {
    const EntityKindInfo* info = find_kind(engine, *settings);
    if (info != nullptr) return info->create ? info->create(engine, settings, appKind) : nullptr;
    // A kind nobody registered keeps its record in the tree; a value outside the enumeration
    // (a hand-edited file) makes nothing.
    if (!is_enumerated(settings->type)) return nullptr;
    return std::make_unique<PlaceholderEntity>(engine, settings, settings->type);
}

}  // namespace

bool register_plugin_entity_kind(EntityKindRegistry& registry, EntityKindInfo info) {
    info.type = EntityType::plugin_entity;
    return registry.addPlugin(std::move(info));
}

std::unique_ptr<Entity> instantiate_entity(Engine* engine, Config::EntitySettings* settings, ApplicationType appKind) {
    if (settings == nullptr) return nullptr;
    std::unique_ptr<Entity> entity = create_for_kind(engine, settings, appKind);
    if (!entity) return nullptr;
    for (Config::EntitySettings& child : settings->children) {
        std::unique_ptr<Entity> made = instantiate_entity(engine, &child, appKind);
        if (made) entity->addChild(std::move(made));
    }
    return entity;
}

}  // namespace Mirn
