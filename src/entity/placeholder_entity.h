#pragma once
// Mirn::PlaceholderEntity: stands in the tree for an entity of a kind this build does not make
// yet (panorama videos, models, text, ...). It keeps the tree the same shape as the settings
// tree and leaves its record untouched, so the record, children included, is written back
// unchanged when the project is saved. It updates and draws nothing of its own; its children
// are updated and drawn as usual. Render thread only.

#include "entity/entity.h"
#include "generated_settings/entity_settings.h"

namespace Mirn {

class PlaceholderEntity final : public Entity {
public:
    PlaceholderEntity(Engine* engine, Config::EntitySettings* settings, Config::EntityType kind);

    // The kind's display name followed by " (not available)".
    const char* getTypeName() const override;
    Config::EntityType kind() const { return kind_; }

private:
    Config::EntityType kind_;
    std::string typeName_;
};

// The display name of an entity kind ("Panorama Video", "Text", ...); "Unknown" outside the
// enumeration.
const char* entity_kind_display_name(Config::EntityType kind);

}  // namespace Mirn
