#pragma once
// The two clipboard texts by which entities are copied, for the whole system: a header line
// followed by the settings text of one entity record (written without the write-all flag). Copy,
// cut and paste of entities use the entity text; "Copy/Paste Position, Scale and Rotation" the
// transform text. Plain functions on values; any thread (the clipboard itself is the window's).

#include <string>

#include "config/option.h"
#include "generated_settings/entity_settings.h"

namespace Mirn {

inline constexpr char kEntityClipboardHeader[] = "// Settings for entity copied in Mirn:\n";
inline constexpr char kEntityTransformClipboardHeader[] = "// Settings for entity transform copied in Mirn:\n";

// The entity's clipboard text (its children included); false, with `out` untouched, when the
// record cannot be written.
bool entity_clipboard_text(const Config::EntitySettings& entity, std::string* out);

// The transform clipboard text: a new default record (with its own new uuid) holding the
// entity's position, rotations with their orders, scale and scale lock.
bool entity_transform_clipboard_text(const Config::EntitySettings& entity, std::string* out);

// True when the raw clipboard text begins with the entity header (what the "Paste" menu item
// shows; the readers below also accept Windows line ends).
bool has_entity_clipboard_header(const std::string& clipboard);

// The record of a clipboard text: line ends "\r\n" become "\n", the text must begin with the
// header, which is removed; the rest is read as an entity record. Empty when the header is
// missing or the text does not parse.
Option<Config::EntitySettings> read_entity_clipboard_text(const std::string& clipboard);
Option<Config::EntitySettings> read_entity_transform_clipboard_text(const std::string& clipboard);

}  // namespace Mirn
