#include "config/settings_messages.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "config/settings_engine.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn::Config::detail {

namespace {

// The tag field of the record's union: the field whose offset the union field names.
const FieldInfo& tag_field(const RecordInfo& info) {
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& u = info.fields[i];
        if (!(u.flags & reflection::kFieldUnion)) continue;
        for (int32_t j = 0; j < *info.field_count; ++j) {
            if (info.fields[j].offset == u.aux) return info.fields[j];
        }
    }
    dump_core_and_abort("A message that requires its type has no union tag");
}

// No enumeration of the settings uses this code: a tag still holding it after the read was
// neither present nor a name of the enumeration.
constexpr int32_t kNoTag = std::numeric_limits<int32_t>::min();

}  // namespace

bool encode_settings_message(const void* record, const RecordInfo& info, const char* id, std::string* out) {
    if (!out) return false;
    if (!save_record_text(out, record, false, info)) {
        out->clear();
        return false;
    }
    if (out->size() > kMaxSettingsMessageBytes) {
        MIRN_LOG_ERROR("Message %s not sent: its %zu bytes exceed the %zu bytes a com-channel message carries", id,
                       out->size(), kMaxSettingsMessageBytes);
        out->clear();
        return false;
    }
    return true;
}

bool decode_settings_message(std::string_view bytes, void* out, const RecordInfo& info, const char* id,
                             bool type_required) {
    if (bytes.empty()) return false;
    if (bytes.size() > kMaxSettingsMessageBytes) {
        MIRN_LOG_ERROR("Message %s of %zu bytes refused: a com-channel message carries at most %zu bytes", id,
                       bytes.size(), kMaxSettingsMessageBytes);
        return false;
    }
    const std::string text(bytes);  // the reader takes a NUL-terminated text
    const FieldInfo* tag = type_required ? &tag_field(info) : nullptr;
    if (tag) std::memcpy(static_cast<char*>(out) + tag->offset, &kNoTag, sizeof kNoTag);
    const bool loaded = load_document_text(text.c_str(), out, info);
    int32_t tag_value = 0;
    if (tag) std::memcpy(&tag_value, static_cast<const char*>(out) + tag->offset, sizeof tag_value);
    if (tag && (!loaded || tag_value == kNoTag)) {
        MIRN_LOG_ERROR("Message %s refused: its %s is missing or names no value of %s", id, tag->name,
                       tag->enum_info->full_name);
        return false;
    }
    return loaded;
}

}  // namespace Mirn::Config::detail
