#pragma once
// Walks over generated settings records through their descriptors, for table-driven tests that
// cover every field of a schema without naming it: give every field a value other than the
// one it holds, and reach every leaf field (through nested records, the member a union's tag
// selects, and the first element of lists).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/reflection.h"
#include "config/settings_engine.h"
#include "math/rotation.h"
#include "utils/uuid.h"

namespace Mirn::TestUtil {

using reflection::FieldInfo;
using reflection::FieldType;
using reflection::RecordInfo;

inline void* field_at(void* base, const FieldInfo& f) { return static_cast<char*>(base) + f.offset; }

// The member of a union field that its tag (already in `record`) selects, or null.
inline const FieldInfo* selected_member(const void* record, const FieldInfo& union_field) {
    int32_t tag;
    std::memcpy(&tag, static_cast<const char*>(record) + union_field.aux, sizeof tag);
    const RecordInfo& u = *union_field.record;
    for (int32_t i = 0; i < *u.field_count; ++i) {
        if (u.union_codes[i] == tag) return &u.fields[i];
    }
    return nullptr;
}

// A value of the field's type other than `*p` (numbers moved by amounts that floats hold
// exactly, enumerations to their next value, a fresh Uuid, a 45-degree turn).
inline void change_value(FieldType type, void* p, const reflection::EnumInfo* enum_info, int32_t salt,
                         const char* name) {
    auto add_floats = [&](int32_t n) {
        float* v = static_cast<float*>(p);
        for (int32_t i = 0; i < n; ++i) v[i] += 0.5f + 0.25f * static_cast<float>(i) + static_cast<float>(salt);
    };
    switch (type) {
    case FieldType::Int:
        *static_cast<int32_t*>(p) += 3 + salt;
        return;
    case FieldType::Long:
        *static_cast<int64_t*>(p) += 5000000000LL + salt;  // beyond 32 bits
        return;
    case FieldType::Float:
        add_floats(1);
        return;
    case FieldType::Bool:
        *static_cast<bool*>(p) = !*static_cast<bool*>(p);
        return;
    case FieldType::String:
        *static_cast<std::string*>(p) += std::string("changed ") + name + std::to_string(salt);
        return;
    case FieldType::Vec2i:
    case FieldType::Vec4i: {
        int32_t* v = static_cast<int32_t*>(p);
        for (int32_t i = 0; i < (type == FieldType::Vec2i ? 2 : 4); ++i) v[i] += 1 + i + salt;
        return;
    }
    case FieldType::Vec2:
        add_floats(2);
        return;
    case FieldType::Vec3:
    case FieldType::EulerDeg:
    case FieldType::EulerRad:
        add_floats(3);
        return;
    case FieldType::Vec4:
    case FieldType::Quat:
        add_floats(4);
        return;
    case FieldType::Rotation:
        *static_cast<Rotation*>(p) = Rotation::fromEulerDegrees(Vec3{45.0f + static_cast<float>(salt), 30.0f, 0.0f});
        return;
    case FieldType::Uuid:
        *static_cast<Uuid*>(p) = Uuid::generate();
        return;
    case FieldType::Enum: {
        int32_t code;
        std::memcpy(&code, p, sizeof code);
        int32_t index = 0;
        while (index < enum_info->count && enum_info->codes[index] != code) ++index;
        code = enum_info->codes[(index + 1) % enum_info->count];
        std::memcpy(p, &code, sizeof code);
        return;
    }
    default:
        ADD_FAILURE() << "no value change for field " << name;
    }
}

void change_record(void* record, const RecordInfo& info, int32_t salt);

// Changes one field; lists get two changed elements (so a list is never at its default).
inline void change_field(void* record, const FieldInfo& f, int32_t salt) {
    void* p = field_at(record, f);
    switch (f.type) {
    case FieldType::Struct:
        if (f.flags & reflection::kFieldUnion) {
            if (const FieldInfo* member = selected_member(record, f)) {
                change_record(reflection::union_member_data(p, *f.record, *member), *member->record, salt);
            }
        } else {
            change_record(p, *f.record, salt);
        }
        return;
    case FieldType::Vector: {
        const reflection::TypeInfo& t = *f.element;
        t.ops->resize(p, 2);
        char* data = static_cast<char*>(t.data(p));
        for (int32_t i = 0; i < 2; ++i) {
            void* e = data + i * static_cast<size_t>(t.size);
            if (t.type == FieldType::Struct) change_record(e, *t.record, salt + i + 1);
            else change_value(t.type, e, t.enum_info, salt + i + 1, f.name);
        }
        return;
    }
    case FieldType::Option:
        ADD_FAILURE() << "options are not changed: " << f.name;
        return;
    default:
        change_value(f.type, p, f.enum_info, salt, f.name);
    }
}

// Every field in order: a tag changes before its union, so the union changes the member that
// the new tag selects.
inline void change_record(void* record, const RecordInfo& info, int32_t salt) {
    for (int32_t i = 0; i < *info.field_count; ++i) change_field(record, info.fields[i], salt + i);
}

// One step from a record to a field: into a nested record, the selected union member, or the
// first element of a list.
struct Step {
    const FieldInfo* field;
    const FieldInfo* member = nullptr;  // union member taken
    bool element = false;               // list element 0 taken
    int32_t tag = 0;                    // the tag value that selects `member`
};
using Path = std::vector<Step>;

inline std::string path_text(const Path& path) {
    std::string out;
    for (const Step& s : path) {
        if (!out.empty()) out += ".";
        out += s.field->name;
        if (s.member) out += std::string("<") + s.member->name + ">";
        if (s.element) out += "[0]";
    }
    return out;
}

// Calls `leaf` with the path of every leaf field (scalars, enumerations, whole lists) and of
// every field of a list's first element, from a record of `info` in its default state. A union
// is entered through each of its members in turn.
inline void for_each_leaf(const void* defaults, const RecordInfo& info, Path& path,
                          const std::function<void(const Path&)>& leaf) {
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& f = info.fields[i];
        const void* p = static_cast<const char*>(defaults) + f.offset;
        if (f.type == FieldType::Struct && (f.flags & reflection::kFieldUnion)) {
            const RecordInfo& u = *f.record;
            for (int32_t m = 0; m < *u.field_count; ++m) {
                path.push_back({&f, &u.fields[m], false, u.union_codes[m]});
                for_each_leaf(reflection::union_member_data(p, u, u.fields[m]), *u.fields[m].record, path, leaf);
                path.pop_back();
            }
        } else if (f.type == FieldType::Struct) {
            path.push_back({&f});
            for_each_leaf(p, *f.record, path, leaf);
            path.pop_back();
        } else {
            path.push_back({&f});
            leaf(path);
            path.pop_back();
            if (f.type == FieldType::Vector && f.element->type == FieldType::Struct) {
                // The element's fields, in a one-element list of default elements.
                std::unique_ptr<void, void (*)(void*)> element(f.element->record->create(), f.element->record->destroy);
                path.push_back({&f, nullptr, true});
                for_each_leaf(element.get(), *f.element->record, path, leaf);
                path.pop_back();
            }
        }
    }
}

// The field that the first `count` steps of `path` name in `record`. With `grow`, each union on the
// way is made to select the member taken and each list to hold one default element (else the
// record must be so already).
inline void* resolve(void* record, const Path& path, size_t count, bool grow) {
    void* p = record;
    for (size_t i = 0; i < count; ++i) {
        const Step& s = path[i];
        void* holder = p;
        p = field_at(p, *s.field);
        if (s.member) {
            if (grow) std::memcpy(static_cast<char*>(holder) + s.field->aux, &s.tag, sizeof s.tag);
            p = reflection::union_member_data(p, *s.field->record, *s.member);
        }
        if (s.element) {
            if (grow) s.field->element->ops->resize(p, 1);
            p = s.field->element->data(p);
        }
    }
    return p;
}

}  // namespace Mirn::TestUtil
