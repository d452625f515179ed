#pragma once
// EntityKindInfo: what the program knows of one entity kind (its settings name, the name the
// interface shows, its icon and how to make its entity), kept in the engine's EntityKindRegistry.
// instantiate_entity looks the record's kind up there; the assembly registers the built-in kinds
// (register_builtin_entity_kinds), a plug-in host registers its kinds with
// register_plugin_entity_kind. Depends on forward declarations only, so any library may name it.
//
// The records are filled on the main thread while the engine is assembled and read on the render
// thread, where `create` runs (entity constructors may make GPU resources).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/application_type.h"
#include "common/kind_registry.h"

namespace Mirn {

class Engine;
class Entity;
namespace Config {
enum class EntityType : int32_t;
struct EntitySettings;
}  // namespace Config

struct EntityKindInfo {
    using Create = std::function<std::unique_ptr<Entity>(Engine* engine, Config::EntitySettings* settings,
                                                         ApplicationType appKind)>;

    Config::EntityType type{};
    std::string typeName;     // as in settings files ("panorama_video"); a plug-in's type id
    std::string displayName;  // "Panorama Video"
    std::string icon;         // glyph of the icon font; empty: the generic entity icon
    // The entity for a record of this kind, or null when the kind makes none (the record, with
    // its subtree, stays in the settings tree without entities).
    Create create;
};

// A class of its own (not an alias) so that the engine can name it by a forward declaration.
class EntityKindRegistry : public KindRegistry<EntityKindInfo, &EntityKindInfo::type> {
public:
    EntityKindRegistry() : KindRegistry("Entity") {}
};

// A plug-in's entity kind, made for plug-in entity records whose type_id is `info.typeName`;
// `info.type` is set to the plug-in entity kind. False (logged) when the type name is taken.
bool register_plugin_entity_kind(EntityKindRegistry& registry, EntityKindInfo info);

}  // namespace Mirn
