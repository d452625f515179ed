/*
 * Turns entity records into header-tagged clipboard text and back, with one pair of helpers
 * serving both kinds of text, which differ only in their header and in how much of the record is
 * filled.
 */
#include "scene/entity_clipboard.h"

#include "utils/str.h"

namespace Mirn {

namespace {

bool clipboard_text(const char* header, const Config::EntitySettings& entity, std::string* out) {
    std::string text;
    if (!entity.saveToMemory(&text, false)) return false;
    *out = header + text;
    return true;
}

Option<Config::EntitySettings> read_clipboard_text(const char* header, const std::string& clipboard) {
    // The header constants end in a bare "\n", so this has to come before the comparison: text
    // with "\r\n" after the header would not match.
    const std::string text = replace_all(clipboard, "\r\n", "\n");
    if (!starts_with(text.c_str(), header)) return {};
    // Only the first occurrence goes, so the same words inside the record survive.
    return Config::EntitySettings::New::loadFromMemory(replace_first(text, header, "").c_str());
}

}  // namespace

bool entity_clipboard_text(const Config::EntitySettings& entity, std::string* out) {
    return clipboard_text(kEntityClipboardHeader, entity, out);
}

bool entity_transform_clipboard_text(const Config::EntitySettings& entity, std::string* out) {
    // Starting from a fresh record keeps the children and other settings of `entity` out of the
    // text.
    Config::EntitySettings transform;
    transform.position = entity.position;
    transform.rotation = entity.rotation;
    transform.rotation_order = entity.rotation_order;
    transform.pre_rotation = entity.pre_rotation;
    transform.pre_rotation_order = entity.pre_rotation_order;
    transform.scale = entity.scale;
    transform.lock_scale = entity.lock_scale;
    return clipboard_text(kEntityTransformClipboardHeader, transform, out);
}

bool has_entity_clipboard_header(const std::string& clipboard) {
    return starts_with(clipboard.c_str(), kEntityClipboardHeader);
}

Option<Config::EntitySettings> read_entity_clipboard_text(const std::string& clipboard) {
    return read_clipboard_text(kEntityClipboardHeader, clipboard);
}

Option<Config::EntitySettings> read_entity_transform_clipboard_text(const std::string& clipboard) {
    return read_clipboard_text(kEntityTransformClipboardHeader, clipboard);
}

}  // namespace Mirn
