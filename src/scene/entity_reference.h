#pragma once
// Entity references: texts by which plug-ins, external scenes and stream selectors name an
// entity. A reference is either the text of an entity's Uuid, or an entity name, optionally
// qualified by a scene name before '@' and followed by ':' and a stream index ("Scene 2@Camera:1",
// "Camera:1", "Camera"). Render thread only.

#include <functional>
#include <string>

namespace Mirn {

class Entity;

// False for a null or empty text (outputs untouched). Otherwise the scene name is the part
// before a single '@' (empty without one), and the entity name the rest with a ":<index>"
// suffix split off when that rest holds exactly one ':'.
bool parse_entity_reference(const char* text, std::string* sceneName, std::string* entityName);

// The entity a reference names: a Uuid text is looked up in the entity register (and nowhere
// else); a name is searched depth first, pre-order, from the root of the scene the reference
// names, or of the context entity's own tree when it names no scene. Null when none.
Entity* find_entity_by_reference(const char* text, Entity* context);
// The same for an entity of a kind (`accepts`): a Uuid names it only when accepted; in the name
// search the first entity of the name ends its branch, giving it when accepted and otherwise
// going on with its next sibling (its children are not searched).
Entity* find_entity_by_reference(const char* text, Entity* context, const std::function<bool(Entity*)>& accepts);

}  // namespace Mirn
