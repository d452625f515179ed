/*
 * Moves the fields of a reflected settings record to other values, so that a test can tell a field
 * that was lost on the way from one that was kept. change_every_field hands the field table to
 * change_record, which goes through change_field to change_value for plain values and back to
 * itself for nested records. Everything works on raw addresses computed from table offsets, so the
 * record passed in must be of the type its RecordInfo describes.
 */
#include "settings_mutator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings_engine.h"
#include "math/rotation.h"
#include "math/vec.h"
#include "utils/uuid.h"

namespace Mirn::TestUtil {

namespace {

using reflection::EnumInfo;
using reflection::FieldInfo;
using reflection::FieldType;
using reflection::RecordInfo;
using reflection::TypeInfo;

// Vectors of records nest (an entity's children); deeper levels stay empty.
constexpr int kMaxDepth = 4;

template <typename T>
T& at(void* p) {
    return *static_cast<T*>(p);
}

void change_floats(void* p, int n) {
    float* f = static_cast<float*>(p);
    // A step of 0.5 on a small whole-number default gives a value that is exact in binary and
    // survives being written as text.
    for (int i = 0; i < n; ++i) f[i] += 0.5f;
}

// Steps to the next listed code and wraps from the last to the first, so the result is a valid
// value; codes need not be consecutive. A value not in the list stays as it is.
void change_enum(void* p, const EnumInfo& info) {
    int32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    for (int32_t i = 0; i < info.count; ++i) {
        if (info.codes[i] == value) {
            value = info.codes[(i + 1) % info.count];
            break;
        }
    }
    std::memcpy(p, &value, sizeof value);
}

void change_record(void* record, const FieldInfo* fields, int32_t count, int depth);

void change_value(void* p, FieldType type, const EnumInfo* enum_info) {
    switch (type) {
    case FieldType::Int:
        at<int32_t>(p) += 7;
        return;
    case FieldType::Long:
        at<int64_t>(p) += 7;
        return;
    case FieldType::Float:
        change_floats(p, 1);
        return;
    case FieldType::Bool:
        at<bool>(p) = !at<bool>(p);
        return;
    case FieldType::String:
        at<std::string>(p) += "~x";
        return;
    case FieldType::Vec2i:
        at<Vec2i>(p).x += 1;
        return;
    case FieldType::Vec4i:
        at<Vec4i>(p).w += 1;
        return;
    case FieldType::Vec2:
        change_floats(p, 2);
        return;
    case FieldType::Vec3:
    case FieldType::EulerDeg:
    case FieldType::EulerRad:
        change_floats(p, 3);
        return;
    case FieldType::Vec4:
        change_floats(p, 4);
        return;
    case FieldType::Quat:
        // Set outright, because shifting components would lose the unit length: four squares of
        // 0.25 add up to 1.
        at<Quat>(p) = Quat{0.5f, 0.5f, -0.5f, 0.5f};
        return;
    case FieldType::Rotation:
        at<Rotation>(p) = Rotation::fromEulerDegrees(Vec3{10.0f, 20.0f, 30.0f});
        return;
    case FieldType::Uuid:
        at<Uuid>(p) = Uuid::generate();
        return;
    case FieldType::Enum:
        change_enum(p, *enum_info);
        return;
    default:
        // A field type without a case here fails the test instead of passing unchanged and
        // unnoticed.
        ADD_FAILURE() << "no value change for field type " << reflection::field_type_name(type);
        return;
    }
}

void change_elements(void* container, const TypeInfo& t, int32_t count, int depth) {
    t.ops->resize(container, count);
    // Fetched after the resize, which may move the elements.
    char* data = static_cast<char*>(t.data(container));
    for (int32_t i = 0; i < count; ++i) {
        void* element = data + static_cast<size_t>(i) * static_cast<size_t>(t.size);
        if (t.type == FieldType::Struct) change_record(element, t.members, *t.member_count, depth + 1);
        else change_value(element, t.type, t.enum_info);
        // Vectors of values get two different elements.
        if (t.type != FieldType::Struct && i > 0) change_value(element, t.type, t.enum_info);
    }
}

void change_field(void* record, const FieldInfo& f, int depth) {
    void* p = static_cast<char*>(record) + f.offset;
    switch (f.type) {
    case FieldType::Struct: {
        if (f.flags & reflection::kFieldUnion) {
            int32_t tag = 0;
            std::memcpy(&tag, static_cast<char*>(record) + f.aux, sizeof tag);
            for (int32_t i = 0; i < *f.member_count; ++i) {
                // Only the member the tag selects is changed; the tag lies in the same record, at
                // offset f.aux.
                if (f.record->union_codes[i] != tag) continue;
                const FieldInfo& member = f.members[i];
                change_record(reflection::union_member_data(p, *f.record, member), member.members, *member.member_count,
                              depth);
            }
            return;
        }
        change_record(p, f.members, *f.member_count, depth);
        return;
    }
    case FieldType::Vector:
        // Depth grows by one per vector level, so a record holding one vector of its own kind gets
        // 2 + 4 + 8 + 16 = 30 nested records before the recursion ends.
        change_elements(p, *f.element, depth < kMaxDepth ? 2 : 0, depth);
        return;
    case FieldType::Option: {
        const TypeInfo& t = *f.option;
        // An empty option is filled with one changed element; a filled one keeps its element and
        // has the value changed in place.
        if (t.count(p) == 0) {
            change_elements(p, t, 1, depth);
        } else {
            change_value(t.data(p), t.type, t.enum_info);
        }
        return;
    }
    default:
        change_value(p, f.type, f.enum_info);
        return;
    }
}

void change_record(void* record, const FieldInfo* fields, int32_t count, int depth) {
    // In field order, so that a union's tag changes before the member it selects.
    for (int32_t i = 0; i < count; ++i) change_field(record, fields[i], depth);
}

}  // namespace

void change_every_field(void* record, const reflection::RecordInfo& info) {
    change_record(record, info.fields, *info.field_count, 0);
}

}  // namespace Mirn::TestUtil
