/*
 * Walks settings records through their descriptor tables to gather, renew and redirect identifiers
 * and to reach path strings. The public functions wrap small callbacks around one recursive
 * descent, walk_field, which resolves unions, vectors and options and hands each leaf to the
 * callback. For a copied record the calls go in order: collect the identifiers in use, regenerate
 * the clashing ones in the copy, then remap the copy's references with the pairs that step
 * produced. Nothing is kept between calls; results travel in the caller's lists and in the records
 * themselves.
 */
#include "config/reflection.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "config/settings_engine.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn::reflection {

const char* field_type_name(FieldType type) {
    // Indexed by the numeric code, so the order must follow FieldType: Int is 0, Option is 18, and
    // 19 or more is fatal.
    static const char* const kNames[] = {"Int",  "Long",     "Float",    "Bool", "String",   "Vec2i", "Vec4i",
                                         "Vec2", "Vec3",     "Vec4",     "EulerDeg", "EulerRad", "Quat",
                                         "Rotation", "Uuid", "Vector",   "Enum", "Struct",   "Option"};
    const auto index = static_cast<uint32_t>(type);
    if (index >= sizeof kNames / sizeof kNames[0]) dump_core_and_abort("Invalid enum value");
    return kNames[index];
}

// The zero offset lets a walk pass the element's own address as the base. Flags start cleared, so
// a caller that needs a container's mark copies it in afterwards.
FieldInfo anonymous_field(const TypeInfo& type) {
    FieldInfo f{};
    f.name = "anonymous";
    f.type = type.type;
    f.size = MIRN_CAST(uint64_t, type.size);
    f.offset = 0;
    f.members = type.members;
    f.member_count = type.member_count;
    f.element = type.element;
    f.enum_info = type.enum_info;
    f.option = type.option;
    f.record = type.record;
    return f;
}

// The tag lies in the record that holds the union, not in the union, so `base` is that record and
// not the union's address. Codes need not be consecutive: with codes {3, 7} a tag of 7 gives
// fields[1].
const FieldInfo* selected_union_member(const void* base, const FieldInfo& field) {
    int32_t tag = 0;
    std::memcpy(&tag, static_cast<const char*>(base) + field.aux, sizeof(tag));
    const RecordInfo& info = *field.record;
    for (int32_t i = 0; i < *info.field_count; ++i) {
        if (info.union_codes[i] == tag) return &info.fields[i];
    }
    return nullptr;
}

namespace {

// The index comes from pointer subtraction, so `member` must be the descriptor inside the union's
// own table; a copy of it would not do. The same index picks the member's entry in `boxes`.
int32_t member_index(const RecordInfo& union_info, const FieldInfo& member) {
    const auto index = static_cast<int32_t>(&member - union_info.fields);
    MIRN_ASSERT(index >= 0 && index < *union_info.field_count);
    return index;
}

}  // namespace

const void* union_member_data(const void* value, const RecordInfo& union_info, const FieldInfo& member) {
    const void* storage = static_cast<const char*>(value) + member.offset;
    if (!union_info.boxes) return storage;
    return union_info.boxes[member_index(union_info, member)].read(storage);
}

void* union_member_data(void* value, const RecordInfo& union_info, const FieldInfo& member) {
    void* storage = static_cast<char*>(value) + member.offset;
    if (!union_info.boxes) return storage;
    return union_info.boxes[member_index(union_info, member)].write(storage);
}

bool union_member_made(const void* value, const RecordInfo& union_info, const FieldInfo& member) {
    if (!union_info.boxes) return true;
    const void* storage = static_cast<const char*>(value) + member.offset;
    return union_info.boxes[member_index(union_info, member)].made(storage);
}

// Called for the effect alone: the record is not const, so the writing overload of
// union_member_data runs and makes the boxed member; the pointer it returns is dropped. For a
// union without boxes this changes nothing.
void make_selected_members(void* record, const RecordInfo& info) {
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& field = info.fields[i];
        if (!(field.flags & kFieldUnion)) continue;
        if (const FieldInfo* member = selected_union_member(record, field)) {
            union_member_data(static_cast<char*>(record) + field.offset, *field.record, *member);
        }
    }
}

namespace {

// The common descent of every walk: records member by member, vector elements and held option
// values through synthetic descriptors (which keep the container's kFieldPath mark); `action`
// is called for every field of type `Leaf`.
template <FieldType Leaf = FieldType::Uuid, typename Base, typename Action>
void walk_field(Base* base, const FieldInfo& field, Action&& action) {
    using Byte = std::conditional_t<std::is_const_v<Base>, const char, char>;
    Byte* p = static_cast<Byte*>(base) + field.offset;
    switch (field.type) {
    case FieldType::Struct:
        if (field.flags & kFieldUnion) {
            // Walking for writing makes the selected member of a boxed union: it is the one in use.
            const FieldInfo* member = selected_union_member(base, field);
            if (!member) return;
            // The constness of Base picks the overload: a const walk reads an unmade box as the
            // shared default, a writing walk makes it. The result is the member's own start, so
            // its fields are walked with offsets from there.
            Base* data = union_member_data(static_cast<Base*>(p), *field.record, *member);
            for (int32_t i = 0; i < *member->member_count; ++i) walk_field<Leaf>(data, member->members[i], action);
            return;
        }
        for (int32_t i = 0; i < *field.member_count; ++i) {
            walk_field<Leaf>(static_cast<Base*>(p), field.members[i], action);
        }
        return;
    case FieldType::Vector: {
        const TypeInfo& element = *field.element;
        const int32_t count = element.count(p);
        const uint64_t size = MIRN_CAST(uint64_t, element.size);
        FieldInfo anonymous = anonymous_field(element);
        // Only the path mark passes down, since the elements of a marked vector have no descriptor
        // of their own to carry it.
        anonymous.flags = field.flags & kFieldPath;
        // Start and count are read once before the loop, so an action must not resize the vector
        // being walked. With elements of 24 bytes, element 2 is walked from first + 48.
        Byte* first = static_cast<Byte*>(element.data(p));
        for (int32_t i = 0; i < count; ++i) walk_field<Leaf>(static_cast<Base*>(first + i * size), anonymous, action);
        return;
    }
    case FieldType::Option: {
        const TypeInfo& value = *field.option;
        FieldInfo anonymous = anonymous_field(value);
        anonymous.flags = field.flags & kFieldPath;
        // An option that holds nothing has count 0 and is passed over, so `data` is asked only for
        // a held value.
        if (value.count(p)) walk_field<Leaf>(static_cast<Base*>(value.data(p)), anonymous, action);
        return;
    }
    case Leaf:
        // Settled at compile time, because an action accepts one pointer type only: a Uuid walk
        // must not compile the string call, nor the reverse.
        if constexpr (Leaf == FieldType::Uuid) {
            action(field, reinterpret_cast<std::conditional_t<std::is_const_v<Base>, const Uuid, Uuid>*>(p));
        } else {
            static_assert(Leaf == FieldType::String);
            action(field, reinterpret_cast<std::conditional_t<std::is_const_v<Base>, const std::string, std::string>*>(p));
        }
        return;
    default:
        return;
    }
}

// Decides by name between an identifier that a record owns and a reference to another. Uuids
// inside vectors and options are called "anonymous", so they count as references.
bool is_identity_field(const FieldInfo& field) {
    return std::strcmp(field.name, "uuid") == 0 || std::strcmp(field.name, "capture_uuid") == 0;
}

// The walks meet every Uuid of every member of a record (a copied scene of a few hundred entities
// holds thousands), so the lists they look values up in are hashed once per walk.
using UuidSet = std::unordered_set<Uuid>;
using UuidMap = std::unordered_map<Uuid, Uuid>;

UuidSet set_of(const PodVec<Uuid>& list) { return UuidSet(list.begin(), list.end()); }

// The first pair of each old value wins.
UuidMap map_of(const PodVec<UuidPair>& pairs) {
    UuidMap map;
    map.reserve(static_cast<size_t>(pairs.len));
    for (const UuidPair& pair : pairs) map.emplace(pair.old_value, pair.new_value);
    return map;
}

void regenerate_in(void* base, const FieldInfo* field, const UuidSet& in_use, PodVec<UuidPair>* pairs) {
    walk_field(base, *field, [&in_use, pairs](const FieldInfo& f, Uuid* value) {
        if (!is_identity_field(f) || in_use.count(*value) == 0) return;
        const Uuid fresh = Uuid::generate();
        // The pair is recorded before the value is overwritten. Two fields holding the same value
        // X get different fresh values, A then B, and pairs (X, A), (X, B); a later remap sends
        // references to X to A.
        pairs->push(UuidPair{*value, fresh});
        *value = fresh;
    });
}

void remap_in(void* base, const FieldInfo* field, const UuidMap& pairs) {
    // With no pairs the walk is skipped altogether, so it makes no boxed members either.
    if (pairs.empty()) return;
    walk_field(base, *field, [&pairs](const FieldInfo& f, Uuid* value) {
        // A copy's clone_model keeps naming the entity it was copied from.
        if (value->isNil() || is_identity_field(f) || std::strcmp(f.name, "clone_model") == 0) return;
        // One look-up per value, never chained: with pairs (A, B) and (B, C), a reference to A
        // becomes B, not C.
        const auto found = pairs.find(*value);
        if (found != pairs.end()) *value = found->second;
    });
}

}  // namespace

void for_each_path(void* record, const RecordInfo& info, const std::function<void(std::string*)>& action) {
    for (int32_t i = 0; i < *info.field_count; ++i) {
        // Walks for writing, so boxed members in use are made on the way and the action may change
        // the string in place.
        walk_field<FieldType::String>(record, info.fields[i], [&action](const FieldInfo& f, std::string* value) {
            if (f.flags & kFieldPath) action(value);
        });
    }
}

void collect_uuid_field(const void* base, const FieldInfo* field, PodVec<Uuid>* out) {
    // A const walk: the record stays untouched, and a boxed member never made contributes the
    // shared default's identifiers.
    walk_field(base, *field, [out](const FieldInfo& f, const Uuid* value) {
        if (is_identity_field(f) && !value->isNil()) out->push(*value);
    });
}

void collect_uuids(const void* object, const FieldInfo* fields, int32_t count, PodVec<Uuid>* out) {
    for (int32_t i = 0; i < count; ++i) collect_uuid_field(object, &fields[i], out);
}

void regenerate_uuid_field(void* base, const FieldInfo* field, const PodVec<Uuid>& in_use,
                           PodVec<UuidPair>* pairs) {
    regenerate_in(base, field, set_of(in_use), pairs);
}

void regenerate_uuids(void* object, const FieldInfo* fields, int32_t count, const PodVec<Uuid>& in_use,
                      PodVec<UuidPair>* pairs) {
    // Built once for all fields. Fresh values do not enter it, so the outcome does not depend on
    // the order of the fields.
    const UuidSet set = set_of(in_use);
    for (int32_t i = 0; i < count; ++i) regenerate_in(object, &fields[i], set, pairs);
}

void remap_uuid_field(void* base, const FieldInfo* field, const PodVec<UuidPair>& pairs) {
    remap_in(base, field, map_of(pairs));
}

void remap_uuids(void* object, const FieldInfo* fields, int32_t count, const PodVec<UuidPair>& pairs) {
    // One map serves every field; the per-field form above hashes the pairs again on each call.
    const UuidMap map = map_of(pairs);
    for (int32_t i = 0; i < count; ++i) remap_in(object, &fields[i], map);
}

}  // namespace Mirn::reflection
