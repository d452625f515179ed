#pragma once
// Static field descriptors of the generated settings records, the change entries of their diff,
// and the walks over records through those descriptors. The generator (src/config/generator)
// emits one constant descriptor table per record; every descriptor keeps one address for the
// whole run, so change entries and the undo history identify a field by its descriptor's address.
// The walks give copied settings (pasted or imported entities) fresh identifiers where theirs
// are already in use in the project. Tables are constant data; the walks run on the caller's
// thread and touch only what they are given.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "utils/pod_vec.h"
#include "utils/uuid.h"

namespace Mirn::reflection {

// Type codes of settings fields. The numbers are shared with every user of the descriptors.
enum class FieldType : uint32_t {
    Int = 0,
    Long = 1,
    Float = 2,
    Bool = 3,
    String = 4,
    Vec2i = 5,
    Vec4i = 6,
    Vec2 = 7,
    Vec3 = 8,
    Vec4 = 9,
    EulerDeg = 10,
    EulerRad = 11,
    Quat = 12,
    Rotation = 13,
    Uuid = 14,
    Vector = 15,
    Enum = 16,
    Struct = 17,
    Option = 18,
};

// "Int", "Long", ... "Option"; any other code is a programming error (fatal "Invalid enum value").
const char* field_type_name(FieldType type);

struct TypeInfo;
struct EnumInfo;
struct RecordInfo;
struct FieldHooks;    // hand-written reader/writer/diff of one field (config/settings_engine.h)
struct ContainerOps;  // how the generic reader builds vectors and options (config/settings_engine.h)

// FieldInfo::flags: how the generic reader and writer treat the field.
inline constexpr uint32_t kFieldRequired = 1;   // read with the record's required flag, written
                                                // with the caller's flags (no default skipping)
inline constexpr uint32_t kFieldUnion = 2;      // Struct whose member is selected by the tag field
                                                // at `aux`; stored flat in the record's own group
inline constexpr uint32_t kFieldAcceptInt = 4;  // Float that also reads integer literals
inline constexpr uint32_t kFieldWhitelisted = 8;  // a change of it (or inside it) may be applied to
                                                  // a live entity built from the settings
inline constexpr uint32_t kFieldBoxed = 16;  // member of a boxed union: held in a Mirn::Boxed at
                                             // `offset`, reached through the union's BoxOps
inline constexpr uint32_t kFieldPath = 32;   // String (or vector of them) that names a file or
                                             // folder; relative ones are the project folder's

// The bit of a key in the 256-bit name sieve of a group (its first, second and last character
// and its length): a group whose sieve lacks a key's bit surely has no such member. Computed
// once per field, in its descriptor, and per member of a group read.
constexpr uint32_t name_sieve_bit(const char* name) {
    const auto n = static_cast<uint32_t>(std::char_traits<char>::length(name));
    const auto c = [&](uint32_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i])); };
    return n == 0 ? 0u : (c(0) * 7u + (n > 1 ? c(1) * 13u : 0u) + c(n - 1) * 17u + n * 31u) & 255u;
}

// One field of a record type. The first eleven members are the descriptor every user of the
// settings sees; the rest is what the generic reader, writer and diff need.
struct FieldInfo {
    const char* name;  // key in the settings text
    FieldType type;
    uint64_t size;    // of the field in its record
    uint64_t offset;  // of the field in its record
    bool merge_changes;  // successive changes may merge into one undo step
    bool skip_undo;      // the undo history ignores changes of this field
    const FieldInfo* members;      // Struct: the nested record's table
    const int32_t* member_count;   // Struct: its number of descriptors
    const TypeInfo* element;       // Vector: the elements
    const EnumInfo* enum_info;     // Enum: names and codes (begins with the storage size, 4)
    const TypeInfo* option;        // Option: the held value
    const RecordInfo* record;      // Struct: the nested record type (or union)
    uint32_t flags;                // kField... bits
    uint64_t aux;                  // union field: offset of its tag field in the record
    const FieldHooks* hooks;       // hand-written parts, or null
    uint32_t name_bit;             // name_sieve_bit(name)
};

// The elements of a vector or the value of an option.
struct TypeInfo {
    FieldType type;  // of one element / of the held value
    int32_t size;    // of one element / of the held value
    void* (*data)(const void* container);     // first element / the held value
    int32_t (*count)(const void* container);  // element count / 1 when a value is held, else 0
    const FieldInfo* members;     // record elements: their table
    const int32_t* member_count;
    const TypeInfo* element;      // vectors of vectors (not used by any schema)
    const EnumInfo* enum_info;    // enumeration elements
    const TypeInfo* option;       // options inside vectors (not used by any schema)
    const RecordInfo* record;     // record elements
    const ContainerOps* ops;
    const char* type_name;        // for messages: "std::vector<r32>", "Mirn::Option<r32>"
};

struct EnumInfo {
    int32_t size;                  // storage size of the values: 4
    const char* full_name;         // "Mirn::Config::WindowMode"
    const char* const* names;      // value names in schema order
    const int32_t* codes;          // value of each name
    int32_t count;
    const char* last_name;         // accepted on reading as the final value ("last"), or null
    const char* possible_values;   // every name, and last_name, joined by ", "
};

// How a member of a boxed union is reached inside its box (config/boxed.h).
struct BoxOps {
    const void* (*read)(const void* box);  // the value, or the shared default while none was made
    void* (*write)(void* box);             // the value, made first when none was
    bool (*made)(const void* box);         // whether the value was made
};

struct RecordInfo {
    const char* full_name;   // "Mirn::Config::MirnSettings"
    const char* source;      // where its messages come from: "generated_settings/mirn_settings"
    const char* lookup_fn;   // "lookup_struct_mirn_settings"
    const char* save_fn;     // "save_struct_mirn_settings"
    const FieldInfo* fields;
    const int32_t* field_count;
    uint32_t size;
    // No required field: its file's root group is required and its entry points skip defaults
    // (save flags 1 or 3). A record with required fields: root optional, flags 0 or 2.
    bool strict;
    const EnumInfo* union_tag;    // a union: the enumeration that selects its member
    const int32_t* union_codes;   // a union: the tag value of each member
    void* (*create)();            // a new default-constructed value
    void (*destroy)(void*);
    const BoxOps* boxes;          // a boxed union: per member, in table order; otherwise null
    // Its files are written readable and writable by their owner only (a secret is kept in them);
    // an existing file keeps the mode its owner gave it.
    bool owner_only;
};

// One value inside a change entry. Strings are held by address: a change list is valid only
// while both compared records exist unchanged.
struct FieldValue {
    FieldType type = FieldType::Int;
    alignas(8) unsigned char payload[24] = {};

    template <typename T>
    T as() const {
        static_assert(sizeof(T) <= sizeof(payload));
        T v;
        std::memcpy(static_cast<void*>(&v), payload, sizeof(T));
        return v;
    }
    const std::string* string() const { return as<const std::string*>(); }
};

struct FieldChange {
    const FieldInfo* field = nullptr;
    FieldValue old_value;  // from the reference record
    FieldValue new_value;  // from the current record
};

// A renewed identifier: the value in the copy and the one that replaced it.
struct UuidPair {
    Uuid old_value;
    Uuid new_value;
};

// The descriptor of a value inside a vector or an option, as the walks see it: named
// "anonymous", at offset 0, so no such value is ever taken for a named field ("uuid", ...).
FieldInfo anonymous_field(const TypeInfo& type);

// For a union field (kFieldUnion) of the record at `base`: the descriptor of the member its tag
// selects, null when the tag selects none. The other members are never read, written or compared,
// so the walks below step over them too.
const FieldInfo* selected_union_member(const void* base, const FieldInfo& field);

// The storage of `member` (one of the descriptors of `union_info`) inside the union value at
// `value`: at its offset, or in its box for a boxed union. Reading an unmade box gives the shared
// default; the non-const form makes the member first, so it is for writing only.
const void* union_member_data(const void* value, const RecordInfo& union_info, const FieldInfo& member);
void* union_member_data(void* value, const RecordInfo& union_info, const FieldInfo& member);
// False only for a boxed member that was never made (it reads as the shared default).
bool union_member_made(const void* value, const RecordInfo& union_info, const FieldInfo& member);

// Makes the member that each union field of the record selects (the record's own fields; nested
// records and vector elements are left as they are). A boxed member that was never made reads as
// a shared default, identifiers (Uuid = generate) included; a record is put to use only after
// this, so that every reader, const ones too, sees the member's own values from then on.
void make_selected_members(void* record, const RecordInfo& info);
template <typename T>
void make_selected_members(T* record) {
    make_selected_members(record, T::kInfo);
}

// The lists of the walks are PodVecs owned (and freed) by the caller; the walks append to them
// one element at a time.

// Appends every non-nil Uuid field named "uuid" or "capture_uuid" (duplicates too, unsorted).
void collect_uuids(const void* object, const FieldInfo* fields, int32_t count, PodVec<Uuid>* out);
void collect_uuid_field(const void* base, const FieldInfo* field, PodVec<Uuid>* out);

// Gives every "uuid" / "capture_uuid" field whose value is in `in_use` a fresh random value and
// appends the pair. `in_use` is not extended.
void regenerate_uuids(void* object, const FieldInfo* fields, int32_t count, const PodVec<Uuid>& in_use,
                      PodVec<UuidPair>* pairs);
void regenerate_uuid_field(void* base, const FieldInfo* field, const PodVec<Uuid>& in_use,
                           PodVec<UuidPair>* pairs);

// Rewrites every other non-nil Uuid (not "uuid", "capture_uuid" or "clone_model"; values inside
// vectors and options included) by the first pair whose old value it holds.
void remap_uuids(void* object, const FieldInfo* fields, int32_t count, const PodVec<UuidPair>& pairs);
void remap_uuid_field(void* base, const FieldInfo* field, const PodVec<UuidPair>& pairs);

// Calls `action` with every path string of the record (String fields marked kFieldPath and the
// elements of vectors so marked, in the union members in use, list elements and options too).
void for_each_path(void* record, const RecordInfo& info, const std::function<void(std::string*)>& action);
template <typename T>
void for_each_path(T* record, const std::function<void(std::string*)>& action) {
    for_each_path(record, T::kInfo, action);
}

// True when every difference between the two records lies in a field marked kFieldWhitelisted
// or inside one (nothing in such a field is compared); equal records give true.
bool only_whitelisted_changes(const void* current, const void* reference, const RecordInfo& info);
template <typename T>
bool only_whitelisted_changes(const T& current, const T& reference) {
    return only_whitelisted_changes(&current, &reference, T::kInfo);
}

// Copies into `to` the values of `from` in the fields the undo history skips (what a source fills
// in, a picture's size), wherever both records have the same shape there: the same union member
// in use, lists of the same length, options both held. Everything else of `to` stays.
void keep_skip_undo_fields(void* to, const void* from, const RecordInfo& info);
template <typename T>
void keep_skip_undo_fields(T* to, const T& from) {
    keep_skip_undo_fields(to, &from, T::kInfo);
}

// The same walks over a generated record.
template <typename T>
void collect_uuids(const T& record, PodVec<Uuid>* out) {
    collect_uuids(&record, T::kFields, T::kFieldCount, out);
}
template <typename T>
void regenerate_uuids(T* record, const PodVec<Uuid>& in_use, PodVec<UuidPair>* pairs) {
    regenerate_uuids(record, T::kFields, T::kFieldCount, in_use, pairs);
}
template <typename T>
void remap_uuids(T* record, const PodVec<UuidPair>& pairs) {
    remap_uuids(record, T::kFields, T::kFieldCount, pairs);
}

}  // namespace Mirn::reflection
