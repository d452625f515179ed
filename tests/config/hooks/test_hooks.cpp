/*
 * Converts one int32 member of a record, found by its byte offset, to and from text; lookup and
 * save are reached through the hook table and must agree on the format.
 */
#include "config/hooks/test_hooks.h"

#include <cstdio>
#include <cstring>

namespace Mirn::Config::Test {

namespace {

int32_t& field_at(void* record, const reflection::FieldInfo* f) {
    return *reinterpret_cast<int32_t*>(static_cast<char*>(record) + f->offset);
}
int32_t field_at(const void* record, const reflection::FieldInfo* f) {
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(record) + f->offset, sizeof v);
    return v;
}

bool lookup(config_setting_t* group, const reflection::FieldInfo* f, void* record, bool required) {
    std::string text;
    if (!lookup_string(group, f->name, &text, required)) return false;
    int value = 0;
    // "n=7" and "n=7x" both yield 7, while "7" fails and leaves the record untouched.
    if (std::sscanf(text.c_str(), "n=%d", &value) != 1) return false;
    field_at(record, f) = value;
    return true;
}

bool save(config_setting_t* group, const reflection::FieldInfo* f, const void* record, const void* defaults,
          int flags) {
    const int32_t value = field_at(record, f);
    // A skipped default counts as success; defaults is read only when the flags ask for skipping.
    if (skip_default_fields(flags) && value == field_at(defaults, f)) return true;
    // The integers were already compared above, so that flag is cleared here.
    return save_string(group, f->name, "n=" + std::to_string(value), "", flags & ~kCompareDefaults);
}

}  // namespace

constinit const reflection::FieldHooks test_hooked_field = {&lookup, &save, nullptr};

}  // namespace Mirn::Config::Test
