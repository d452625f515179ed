/*
 * Reads records from libconfig settings, writes them back and compares two of them, guided by
 * field tables instead of code per record type. The record functions walk the table in order and
 * pass each field to a switch on its type, which calls back into them for nested records, lists
 * and unions, so control follows the shape of the schema. Values are reached as raw addresses,
 * base plus offset, so a table must describe exactly the object it is used with. A hook on a field
 * takes the place of the general path. Besides constants, the calls share one locked map of
 * default records.
 */
#include "config/settings_engine.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "config/settings_read_cancel.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/mutex.h"

namespace Mirn::Config::detail {

using reflection::FieldType;
using reflection::FieldValue;
using reflection::kFieldAcceptInt;
using reflection::kFieldRequired;
using reflection::kFieldUnion;

namespace {

// Null and the empty string both mean "no name". Readers then take the setting they were given as
// the value itself, and writers add an unnamed element.
bool named(const char* name) { return name && name[0]; }
// Keeps a null name out of the "%s" of a log message, where it would be undefined behaviour.
const char* text_of(const char* name) { return name ? name : ""; }

// Offsets count bytes, hence the step through char*.
void* at(void* base, uint64_t offset) { return static_cast<char*>(base) + offset; }
const void* at(const void* base, uint64_t offset) { return static_cast<const char*>(base) + offset; }

// Copies the bytes out instead of dereferencing a cast pointer, so a field of some enum type can
// be read as int32_t without breaking the aliasing rules. It suits types that can be copied
// bytewise; strings are passed by reference instead.
template <typename T>
T load(const void* p) {
    T v;
    std::memcpy(static_cast<void*>(&v), p, sizeof(T));
    return v;
}

// Lets one reader serve both a named field of a group and a list element, which has no name and is
// passed in directly.
config_setting_t* member_or_self(config_setting_t* setting, const char* name) {
    if (!setting) return nullptr;
    return named(name) ? find_member(setting, name) : setting;
}

// Without a name there is nothing to look for, so the call does nothing and never removes the
// setting it was given.
void remove_member(config_setting_t* setting, const char* name) {
    if (setting && named(name)) remove_setting(setting, find_member(setting, name));
}

// Vectors of these are libconfig arrays; the others (records, Uuids, compound values) lists.
bool array_element(FieldType type) {
    // libconfig arrays hold scalars of a single type, so a Vec3, itself made of several numbers,
    // needs a list around it. The same answer picks the container in save_vector and save_option
    // and limits what lookup_vector accepts: moving a type to the other side changes the file
    // format.
    switch (type) {
    case FieldType::Int:
    case FieldType::Long:
    case FieldType::Float:
    case FieldType::Bool:
    case FieldType::String:
    case FieldType::Enum:
        return true;
    default:
        return false;
    }
}

// A new container member of that name (replacing one), or a new unnamed element of a list.
config_setting_t* add_container(config_setting_t* setting, const char* name, int type) {
    // A null parent gives a null result, so callers need one check and one message for both kinds
    // of failure.
    if (!setting) return nullptr;
    if (!named(name)) return config_setting_add(setting, nullptr, type);
    // The old member has to go first, because libconfig by default refuses a second setting of the
    // same name in a group.
    remove_member(setting, name);
    return config_setting_add(setting, name, type);
}

// The value of an unwritten element: the comparison base of vector elements (which are always
// written) and the stand-in for non-finite components.
const void* zero_value(FieldType type) {
    // One 64-bit zero serves Int, Long and Enum: a reader that loads only four of its bytes still
    // gets zero. In the same way the Vec4 below serves the shorter vectors, which read its first 8
    // or 12 bytes. Being static, the values stay valid after the return.
    static const int64_t zero_int = 0;
    static const float zero_float = 0;
    static const bool zero_bool = false;
    static const std::string empty;
    static const Vec4 zero_vec{};
    static const Vec4i zero_veci{};
    static const Quat zero_quat{};
    // The neutral rotation is the identity.
    static const Rotation identity = Rotation::identity();
    static const Uuid nil{};
    switch (type) {
    case FieldType::Int:
    case FieldType::Long:
    case FieldType::Enum:
        return &zero_int;
    case FieldType::Float:
        return &zero_float;
    case FieldType::Bool:
        return &zero_bool;
    case FieldType::String:
        return &empty;
    case FieldType::Vec2i:
    case FieldType::Vec4i:
        return &zero_veci;
    case FieldType::Vec2:
    case FieldType::Vec3:
    case FieldType::Vec4:
    case FieldType::EulerDeg:
    case FieldType::EulerRad:
        return &zero_vec;
    case FieldType::Quat:
        return &zero_quat;
    case FieldType::Rotation:
        return &identity;
    case FieldType::Uuid:
        return &nil;
    default:
        // Struct, Vector and Option have no single zero value and end here. save_vector asks for a
        // zero only after it has ruled out records.
        dump_core_and_abort("Invalid enum value");
    }
}

// Picks the typed reader for a single value. `p` must point to a live object of the C++ type that
// belongs to `type`, since the casts check nothing. The Vec3 codes differ only in the reader they
// lead to.
bool lookup_value(config_setting_t* setting, const char* name, FieldType type, void* p, bool required,
                  uint32_t flags, const EnumInfo* enum_info) {
    switch (type) {
    case FieldType::Int:
        return lookup_i32(setting, name, static_cast<int32_t*>(p), required);
    case FieldType::Long:
        return lookup_i64(setting, name, static_cast<int64_t*>(p), required);
    case FieldType::Float:
        if (flags & kFieldAcceptInt) {
            config_setting_t* member = member_or_self(setting, name);
            const int kind = member ? config_setting_type(member) : CONFIG_TYPE_NONE;
            // A file may say 5 where a float is expected, and libconfig types that as an integer.
            // With the flag set it is stored as 5.0f; an integer beyond 24 bits is rounded, so
            // 16777217 becomes 16777216. An absent member or another kind goes on to lookup_r32.
            if (kind == CONFIG_TYPE_INT || kind == CONFIG_TYPE_INT64) {
                *static_cast<float*>(p) = static_cast<float>(config_setting_get_int64(member));
                return true;
            }
        }
        return lookup_r32(setting, name, static_cast<float*>(p), required);
    case FieldType::Bool:
        return lookup_bool(setting, name, static_cast<bool*>(p), required);
    case FieldType::String:
        return lookup_string(setting, name, static_cast<std::string*>(p), required);
    case FieldType::Vec2i:
        return lookup_vec2i(setting, name, static_cast<Vec2i*>(p), required);
    case FieldType::Vec4i:
        return lookup_vec4i(setting, name, static_cast<Vec4i*>(p), required);
    case FieldType::Vec2:
        return lookup_vec2(setting, name, static_cast<Vec2*>(p), required);
    case FieldType::Vec3:
        return lookup_vec3(setting, name, static_cast<Vec3*>(p), required);
    case FieldType::Vec4:
        return lookup_vec4(setting, name, static_cast<Vec4*>(p), required);
    case FieldType::EulerDeg:
        return lookup_euler_deg(setting, name, static_cast<Vec3*>(p), required);
    case FieldType::EulerRad:
        return lookup_euler_rad(setting, name, static_cast<Vec3*>(p), required);
    case FieldType::Quat:
        return lookup_quat(setting, name, static_cast<Quat*>(p), required);
    case FieldType::Rotation:
        return lookup_rotation(setting, name, static_cast<Rotation*>(p), required);
    case FieldType::Uuid:
        return lookup_uuid(setting, name, static_cast<Uuid*>(p), required);
    case FieldType::Enum: {
        // The field may be of any enum type four bytes wide, so the value travels through a local
        // int32_t and is copied back as bytes. The copy comes after the check, so a failed read
        // leaves the field as it was.
        int32_t value = load<int32_t>(p);
        if (!lookup_enum(setting, name, &value, required, *enum_info)) return false;
        std::memcpy(p, &value, sizeof value);
        return true;
    }
    default:
        dump_core_and_abort("Invalid enum value");
    }
}

// `p` is the value and `d` its default, both of the type that `type` names. The default has to be
// valid even when the flags ask for no comparison, because it is loaded or bound in every case.
bool save_value(config_setting_t* setting, const char* name, FieldType type, const void* p, const void* d,
                int flags, const EnumInfo* enum_info) {
    switch (type) {
    case FieldType::Int:
        return save_i32(setting, name, load<int32_t>(p), load<int32_t>(d), flags);
    case FieldType::Long:
        return save_i64(setting, name, load<int64_t>(p), load<int64_t>(d), flags);
    case FieldType::Float:
        return save_r32(setting, name, load<float>(p), load<float>(d), flags);
    case FieldType::Bool:
        return save_bool(setting, name, load<bool>(p), load<bool>(d), flags);
    case FieldType::String:
        return save_string(setting, name, *static_cast<const std::string*>(p), *static_cast<const std::string*>(d),
                           flags);
    case FieldType::Vec2i:
        return save_vec2i(setting, name, load<Vec2i>(p), load<Vec2i>(d), flags);
    case FieldType::Vec4i:
        return save_vec4i(setting, name, load<Vec4i>(p), load<Vec4i>(d), flags);
    case FieldType::Vec2:
        return save_vec2(setting, name, load<Vec2>(p), load<Vec2>(d), flags);
    case FieldType::Vec3:
        return save_vec3(setting, name, load<Vec3>(p), load<Vec3>(d), flags);
    case FieldType::Vec4:
        return save_vec4(setting, name, load<Vec4>(p), load<Vec4>(d), flags);
    case FieldType::EulerDeg:
        return save_euler_deg(setting, name, load<Vec3>(p), load<Vec3>(d), flags);
    case FieldType::EulerRad:
        return save_euler_rad(setting, name, load<Vec3>(p), load<Vec3>(d), flags);
    case FieldType::Quat:
        return save_quat(setting, name, load<Quat>(p), load<Quat>(d), flags);
    case FieldType::Rotation:
        return save_rotation(setting, name, *static_cast<const Rotation*>(p), *static_cast<const Rotation*>(d),
                             flags);
    case FieldType::Uuid:
        return save_uuid(setting, name, *static_cast<const Uuid*>(p), *static_cast<const Uuid*>(d), flags);
    case FieldType::Enum:
        return save_enum(setting, name, load<int32_t>(p), load<int32_t>(d), flags, *enum_info);
    default:
        dump_core_and_abort("Invalid enum value");
    }
}

// The equality by which a written value is left out (after the non-finite replacement).
bool equal_for_save(FieldType type, const void* a, const void* b) {
    // save_option uses this to decide whether the option it has just written can be dropped again.
    // The order of the arguments matters: `a` is the value to save and `b` the default, and only
    // `a` has its non-finite components replaced.
    switch (type) {
    case FieldType::Int:
    case FieldType::Enum:
        return load<int32_t>(a) == load<int32_t>(b);
    case FieldType::Long:
        return load<int64_t>(a) == load<int64_t>(b);
    case FieldType::Float:
        return settings_equal_r32(load<float>(a), load<float>(b));
    case FieldType::Bool:
        return load<bool>(a) == load<bool>(b);
    case FieldType::String:
        return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
    case FieldType::Vec2i:
        return load<Vec2i>(a) == load<Vec2i>(b);
    case FieldType::Vec4i:
        return load<Vec4i>(a) == load<Vec4i>(b);
    case FieldType::Vec2:
    case FieldType::Vec3:
    case FieldType::Vec4:
    case FieldType::EulerDeg:
    case FieldType::EulerRad: {
        const int32_t n = type == FieldType::Vec2 ? 2 : type == FieldType::Vec4 ? 4 : 3;
        float va[4], vb[4];
        std::memcpy(va, a, sizeof(float) * n);
        std::memcpy(vb, b, sizeof(float) * n);
        for (int32_t i = 0; i < n; ++i) {
            // A component that is NaN or infinite counts as the default's. With a = (1, NaN, 3)
            // and b = (1, 2, 3) the copy becomes (1, 2, 3) and the two are equal.
            if (!std::isfinite(va[i])) va[i] = vb[i];
        }
        return settings_equal_floats(va, vb, n);
    }
    case FieldType::Quat:
        return settings_equal_quat(load<Quat>(a), load<Quat>(b));
    case FieldType::Rotation:
        return settings_equal_rotation(*static_cast<const Rotation*>(a), *static_cast<const Rotation*>(b));
    case FieldType::Uuid:
        return *static_cast<const Uuid*>(a) == *static_cast<const Uuid*>(b);
    default:
        dump_core_and_abort("Invalid enum value");
    }
}

// The tolerance is absolute, about 0.0000006. Near 1.0 it covers four float steps, while the fifth
// is exactly the limit and counts as a change. From 8.0 upwards neighbouring floats lie further
// apart than this, so there even one step is a difference.
constexpr float kVecEpsilon = 5.9604644775390625e-7f;    // 5 x 2^-23
// About 0.00012, much wider than for plain vectors. It applies to each component, and also to
// rotations with non-finite values, whatever their kind.
constexpr float kQuatEpsilon = 1.1920928955078125e-4f;   // 1000 x 2^-23

// The diff counts a NaN as equal to a NaN: a record holding one must not differ from its own
// copy, or the project would stay "unsaved" and the undo history would record a step per frame.
bool same_float(float a, float b, float epsilon) {
    // A NaN against a number is a difference; only two NaNs match.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // The plain comparison is needed beside the tolerance: two equal infinities subtract to NaN,
    // which is below no limit. With an epsilon of 0 the second test never holds, so a Float field
    // is compared exactly.
    return a == b || std::fabs(a - b) < epsilon;
}

// Works on copies in arrays of four, so `n` must not exceed 4. Every component has to be within
// the tolerance by itself; the differences are not added up.
bool floats_near(const void* a, const void* b, int32_t n, float epsilon) {
    float va[4], vb[4];
    std::memcpy(va, a, sizeof(float) * n);
    std::memcpy(vb, b, sizeof(float) * n);
    for (int32_t i = 0; i < n; ++i) {
        if (!same_float(va[i], vb[i], epsilon)) return false;
    }
    return true;
}

bool rotations_equal_for_diff(const Rotation& a, const Rotation& b) {
    // NaN components are compared component by component within the kind (the quaternion
    // form of a NaN rotation is NaN throughout and equals nothing).
    if (a.kind == b.kind && (!a.isFinite() || !b.isFinite())) {
        // Kinds other than Quat use three numbers. The fourth is left out, so whatever it holds
        // cannot make two rotations differ.
        const int32_t n = a.kind == RotationKind::Quat ? 4 : 3;
        return floats_near(a.values, b.values, n, kQuatEpsilon);
    }
    return settings_equal_rotation(a, b);
}

// The equality of the diff.
bool equal_for_diff(FieldType type, const void* a, const void* b) {
    // Unlike equal_for_save, this replaces nothing: a component that turns into NaN is a change.
    // Euler angles are compared as numbers, so 0 and 360 degrees differ although they turn an
    // object the same way.
    switch (type) {
    case FieldType::Int:
    case FieldType::Enum:
        return load<int32_t>(a) == load<int32_t>(b);
    case FieldType::Long:
        return load<int64_t>(a) == load<int64_t>(b);
    case FieldType::Float:
        return same_float(load<float>(a), load<float>(b), 0.0f);
    case FieldType::Bool:
        return load<bool>(a) == load<bool>(b);
    case FieldType::String:
        return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
    case FieldType::Vec2i:
        return load<Vec2i>(a) == load<Vec2i>(b);
    case FieldType::Vec4i:
        return load<Vec4i>(a) == load<Vec4i>(b);
    case FieldType::Vec2:
        return floats_near(a, b, 2, kVecEpsilon);
    case FieldType::Vec3:
    case FieldType::EulerDeg:
    case FieldType::EulerRad:
        return floats_near(a, b, 3, kVecEpsilon);
    case FieldType::Vec4:
        return floats_near(a, b, 4, kVecEpsilon);
    case FieldType::Quat:
        // Compared component by component, so a quaternion and its negation count as different
        // although both describe the same rotation.
        return floats_near(a, b, 4, kQuatEpsilon);
    case FieldType::Rotation:
        return rotations_equal_for_diff(*static_cast<const Rotation*>(a), *static_cast<const Rotation*>(b));
    case FieldType::Uuid:
        return *static_cast<const Uuid*>(a) == *static_cast<const Uuid*>(b);
    default:
        dump_core_and_abort("Invalid enum value");
    }
}

// The number of bytes make_value copies into the payload of a change. A new value type needs its
// case here as well as in the switches above, or the first difference found in such a field aborts
// the program. String has no case because make_value stores a pointer for it.
size_t payload_size(FieldType type) {
    switch (type) {
    case FieldType::Int:
    case FieldType::Enum:
    case FieldType::Float:
        return 4;
    case FieldType::Long:
    case FieldType::Vec2i:
    case FieldType::Vec2:
        return 8;
    case FieldType::Bool:
        return sizeof(bool);
    case FieldType::Vec3:
    case FieldType::EulerDeg:
    case FieldType::EulerRad:
        return 12;
    case FieldType::Vec4i:
    case FieldType::Vec4:
    case FieldType::Quat:
    case FieldType::Uuid:
        return 16;
    case FieldType::Rotation:
        return sizeof(Rotation);
    default:
        dump_core_and_abort("Invalid enum value");
    }
}

// A change value of `tag` whose payload is the value of `type` at `p` (strings by address).
FieldValue make_value(FieldType tag, FieldType type, const void* p) {
    // `tag` says what kind of field changed, `type` how the payload bytes are to be read. They
    // differ for containers: an int32_t element of a vector gives a value tagged Vector with a
    // four-byte payload.
    FieldValue v;
    v.type = tag;
    // Only the address of the string is kept, so such a change is valid no longer than the
    // compared record lives and leaves that string in place. Whoever keeps changes for longer has
    // to copy the text first.
    if (type == FieldType::String) {
        const std::string* address = static_cast<const std::string*>(p);
        std::memcpy(v.payload, &address, sizeof address);
    } else {
        std::memcpy(v.payload, p, payload_size(type));
    }
    return v;
}

// Marks a change that has no single value to show, such as a vector of another length. The tag is
// the only part of it that is set here.
FieldValue empty_value(FieldType tag) {
    FieldValue v;
    v.type = tag;
    return v;
}

// One default record per record type, made on first use and kept for the process: the comparison
// base of list elements. A fresh default per list cost a whole default stream (some 5 KB of
// members, made and freed) per panorama video saved. Its generated identifiers are its own, so
// no element's equal them, exactly as with a fresh default; every other default is a constant.
const void* shared_defaults(const RecordInfo& info) {
    // The map is allocated and never freed, so it is still there for code that runs while the
    // process shuts down.
    static auto* made = new Mutex<std::unordered_map<const RecordInfo*, void*>>("settings_engine::sharedDefaults");
    // The lock is held while the record is made, so two threads asking for the same type cannot
    // both create it. The pointer is used after the lock is released, so nobody may change the
    // record behind it.
    auto guard = made->lock();
    // Looking up a new key inserts a null pointer, and the reference lets the next line fill that
    // same slot. The key is the address of the RecordInfo.
    void*& defaults = (*guard)[&info];
    if (!defaults) defaults = info.create();
    return defaults;
}

// The member of a union selected by `tag`, or null when the tag selects none.
const FieldInfo* union_member(int32_t tag, const RecordInfo& info) {
    // union_codes runs parallel to the fields: the code at index i belongs to the member at index
    // i. If a code stood there twice, the first would win.
    for (int32_t i = 0; i < *info.field_count; ++i) {
        if (info.union_codes[i] == tag) return &info.fields[i];
    }
    // Callers take null as "this tag carries no data" and neither read, write nor compare
    // anything.
    return nullptr;
}

// A 256-bit sieve of the member names of a group: a name whose bit is clear is surely not a
// member. A record reads each of its fields by name, and in a file written with the defaults
// left out most of them are absent; the sieve answers those without a search of the group.
struct NameSieve {
    // Four words of 64 bits. Two names may share a bit, so a set bit only means that the group has
    // to be searched; a clear one is final.
    uint64_t bits[4] = {};
    explicit NameSieve(const config_setting_t* group) {
        // Goes through libconfig's own structure to visit each member once. The list pointer is
        // null for a group without members, which leaves all bits clear.
        const config_list_t* list = group->value.list;
        for (unsigned int i = 0; list && i < list->length; ++i) {
            if (const char* name = list->elements[i]->name) {
                // The upper part of the number picks the word and the lower six bits the place in
                // it: 200 gives word 3 and bit 8. The number must stay below 256, and each field's
                // name_bit must come from this same function, or present members would be taken
                // for absent.
                const uint32_t b = reflection::name_sieve_bit(name);
                bits[b >> 6] |= uint64_t{1} << (b & 63);
            }
        }
    }
    // `bit`: the field's name_bit.
    bool mayHold(uint32_t bit) const { return (bits[bit >> 6] >> (bit & 63)) & 1u; }
};

// A lookup hook replaces everything below it and receives the whole record, not the address of its
// field.
bool lookup_field(config_setting_t* group, const FieldInfo& f, void* base, bool required) {
    if (f.hooks && f.hooks->lookup) return f.hooks->lookup(group, &f, base, required);
    void* p = at(base, f.offset);
    switch (f.type) {
    case FieldType::Struct:
        // The tag is taken from the record being filled. Fields are read in table order, so the
        // tag's field must come before the union, or the member is chosen by the value the tag had
        // before the read.
        if (f.flags & kFieldUnion) return lookup_union(group, load<int32_t>(at(base, f.aux)), p, required, *f.record);
        return lookup_record(group, f.name, p, required, *f.record);
    case FieldType::Vector:
        return lookup_vector(group, f.name, p, required, *f.element);
    case FieldType::Option:
        return lookup_option(group, f.name, p, required, *f.option, f.flags);
    default:
        return lookup_value(group, f.name, f.type, p, required, f.flags, f.enum_info);
    }
}

// `defaults` must be a record of the same type as `base`, since both are addressed with the same
// offset.
bool save_field(config_setting_t* group, const FieldInfo& f, const void* base, const void* defaults, int flags) {
    if (f.hooks && f.hooks->save) return f.hooks->save(group, &f, base, defaults, flags);
    const void* p = at(base, f.offset);
    const void* d = at(defaults, f.offset);
    switch (f.type) {
    case FieldType::Struct:
        // The tag of the saved record picks the member on both sides, even if the default record
        // has another tag.
        if (f.flags & kFieldUnion) return save_union(group, load<int32_t>(at(base, f.aux)), p, d, flags, *f.record);
        return save_record(group, f.name, p, d, flags, *f.record);
    case FieldType::Vector:
        return save_vector(group, f.name, p, flags, *f.element, d);
    case FieldType::Option:
        return save_option(group, f.name, p, d, flags, *f.option);
    default:
        return save_value(group, f.name, f.type, p, d, flags, f.enum_info);
    }
}

// Declared ahead because diff_field and these two functions call each other for nested records.
void diff_record_except(const void* current, const void* reference, const RecordInfo& info, uint32_t skip,
                        std::vector<FieldChange>* changes);
void diff_union_except(const void* current, const void* reference, int32_t tag, const RecordInfo& union_info,
                       uint32_t skip, std::vector<FieldChange>* changes);

// `skip`: fields with any of these flags are passed over with everything inside them.
void diff_field(const FieldInfo& f, const void* current, const void* reference, uint32_t skip,
                std::vector<FieldChange>* out) {
    // The test comes before the hook and before any descent, so a flagged struct hides all the
    // fields inside it.
    if (f.flags & skip) return;
    // The hook is not told about `skip`: once a hooked field is let through, the hook alone
    // decides what it reports.
    if (f.hooks && f.hooks->diff) {
        f.hooks->diff(&f, current, reference, out);
        return;
    }
    const void* a = at(current, f.offset);
    const void* b = at(reference, f.offset);
    switch (f.type) {
    case FieldType::Struct:
        // A union compares the member that the current record's tag selects.
        if (f.flags & kFieldUnion) diff_union_except(a, b, load<int32_t>(at(current, f.aux)), *f.record, skip, out);
        else diff_record_except(a, b, *f.record, skip, out);
        return;
    case FieldType::Vector: {
        const TypeInfo& t = *f.element;
        const int32_t count = t.count(a);
        // Elements are matched by position, which means little once the lengths differ. The whole
        // vector is then reported as one change without values.
        if (count != t.count(b)) {
            out->push_back({&f, empty_value(FieldType::Vector), empty_value(FieldType::Vector)});
            return;
        }
        const char* ea = static_cast<const char*>(t.data(a));
        const char* eb = static_cast<const char*>(t.data(b));
        const size_t size = MIRN_CAST(size_t, t.size);
        for (int32_t i = 0; i < count; ++i) {
            const void* x = ea + i * size;
            const void* y = eb + i * size;
            if (t.type == FieldType::Struct) {
                // A difference inside an element is reported under the inner field, with nothing
                // to tell which element it came from.
                diff_record_except(x, y, *t.record, skip, out);
            } else if (!equal_for_diff(t.type, x, y)) {
                // The reference value goes first and the current one second. For a current [1, 2,
                // 3] against a reference [1, 5, 3] there is one change, from 5 to 2; each further
                // differing element would add its own.
                out->push_back({&f, make_value(FieldType::Vector, t.type, y), make_value(FieldType::Vector, t.type, x)});
            }
        }
        return;
    }
    case FieldType::Option: {
        const TypeInfo& t = *f.option;
        const int32_t has = t.count(a);
        // Gaining or losing the value is one change without values. Two empty options are equal,
        // and their data is not looked at.
        if (has != t.count(b)) {
            out->push_back({&f, empty_value(FieldType::Option), empty_value(FieldType::Option)});
        } else if (has && !equal_for_diff(t.type, t.data(a), t.data(b))) {
            out->push_back({&f, make_value(FieldType::Option, t.type, t.data(b)),
                            make_value(FieldType::Option, t.type, t.data(a))});
        }
        return;
    }
    default:
        if (!equal_for_diff(f.type, a, b)) out->push_back({&f, make_value(f.type, f.type, b), make_value(f.type, f.type, a)});
        return;
    }
}

// Adds to `changes` without clearing it, so nested records all report into the same list. Both
// pointers must be records of the type `info` describes.
void diff_record_except(const void* current, const void* reference, const RecordInfo& info, uint32_t skip,
                        std::vector<FieldChange>* changes) {
    for (int32_t i = 0; i < *info.field_count; ++i) diff_field(info.fields[i], current, reference, skip, changes);
}

void diff_union_except(const void* current, const void* reference, int32_t tag, const RecordInfo& union_info,
                       uint32_t skip, std::vector<FieldChange>* changes) {
    const FieldInfo* member = union_member(tag, union_info);
    // A tag without a member ends the comparison with nothing reported. That the tag itself
    // differs is not reported here either.
    if (!member) return;
    const void* a = reflection::union_member_data(current, union_info, *member);
    const void* b = reflection::union_member_data(reference, union_info, *member);
    // Two boxed members never made read as the same shared default: nothing to compare.
    if (a != b) diff_record_except(a, b, *member->record, skip, changes);
}

}  // namespace

// ---- records -------------------------------------------------------------------------------

bool lookup_record(config_setting_t* setting, const char* name, void* out, bool required, const RecordInfo& info) {
    // A withdrawn read stops here, quietly: every record on the way out returns at once.
    if (settings_read_cancelled()) return false;
    // `out` is filled in place, over the values it already holds, so a caller that wants defaults
    // for absent settings must put them there first. A result of false can leave it partly read.
    config_setting_t* group = member_or_self(setting, name);
    if (!group) {
        if (required) {
            log_error(info.source, info.lookup_fn, -1, "Failed to find field %s of type %s", text_of(name),
                      info.full_name);
        }
        return false;
    }
    // Something of the wrong kind is warned about even if the record is optional, while an absent
    // optional record passes in silence.
    if (!config_setting_is_group(group)) {
        log_warn(info.source, info.lookup_fn, -1, "Setting %s is not a group", text_of(name));
        return false;
    }
    const NameSieve members(group);
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& f = info.fields[i];
        // A required field counts as such only inside a record that is itself required. In an
        // optional record, a missing one does not stop the rest from being read.
        const bool field_required = required && (f.flags & kFieldRequired);
        // An absent optional field reads as nothing and says nothing, whatever its type; a union
        // reads the group itself and a hook may read anything, so both always run.
        if (!field_required && !(f.flags & kFieldUnion) && !(f.hooks && f.hooks->lookup) && named(f.name) &&
            !members.mayHold(f.name_bit)) {
            // The field keeps the value it had before the read.
            continue;
        }
        // The failure of an optional field is passed over, and so is a withdrawal inside an
        // optional nested record. That is why take_record asks settings_read_cancelled again once
        // everything is read.
        if (!lookup_field(group, f, out, field_required) && field_required) return false;
    }
    return true;
}

bool save_record(config_setting_t* setting, const char* name, const void* value, const void* defaults, int flags,
                 const RecordInfo& info, bool keep_group) {
    config_setting_t* group = nullptr;
    if (named(name)) {
        group = add_container(setting, name, CONFIG_TYPE_GROUP);
    } else if (setting && config_setting_is_group(setting)) {
        // The fields go straight into the caller's group, among the members already there. This is
        // how the fields of a union member land beside those of the record around it.
        group = setting;
    } else if (setting && config_setting_is_list(setting)) {
        // In a list each call adds a new group at the end, so the order of the calls is the order
        // of the elements.
        group = config_setting_add(setting, nullptr, CONFIG_TYPE_GROUP);
    } else if (setting && config_setting_is_array(setting)) {
        // libconfig would take the group, but arrays hold scalars only: the text would not
        // parse again. Such a group cannot be added.
        group = nullptr;
    } else {
        log_error(info.source, info.save_fn, -1, "Setting is not a group");
        return false;
    }
    if (!group) {
        log_error(info.source, info.save_fn, -1, "Save struct error");
        return false;
    }
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const FieldInfo& f = info.fields[i];
        // Optional fields get the compare bit even if the caller cleared it, as save_vector does
        // for its elements. Required fields follow the caller's flags, so a list element states
        // them even at their defaults while its optional fields may be left out.
        const int field_flags = (f.flags & kFieldRequired) ? flags : (flags | kCompareDefaults);
        if (!save_field(group, f, value, defaults, field_flags)) return false;
    }
    // Only a named member is removed again: an unnamed group is a list element (written with
    // bit 0 clear, so never empty-skipped) or the caller's own group (a union member).
    if (!keep_group && named(name) && config_setting_length(group) == 0 && skip_default_fields(flags)) {
        // Nested records finish before the one around them, so once an inner group is removed, the
        // outer one may be empty in turn and go as well. build_document sets keep_group to stop
        // this at the root.
        remove_setting(setting, group);
    }
    return true;
}

void diff_record(const void* current, const void* reference, const RecordInfo& info,
                 std::vector<FieldChange>* changes) {
    // No field has a flag in common with 0, so nothing is skipped.
    diff_record_except(current, reference, info, 0, changes);
}

// ---- vectors -------------------------------------------------------------------------------

bool lookup_vector(config_setting_t* setting, const char* name, void* vector, bool required, const TypeInfo& type) {
    // Unlike a record, a vector is replaced whole or not at all: every early return leaves the
    // caller's vector untouched.
    config_setting_t* list = member_or_self(setting, name);
    if (!list) {
        if (required) MIRN_LOG_ERROR("Failed to find field %s of type %s", text_of(name), type.type_name);
        return false;
    }
    const bool records = type.type == FieldType::Struct;
    // What is written as a list is read from a list only; scalars are also read from a list.
    if (!config_setting_is_list(list) && (!array_element(type.type) || !config_setting_is_array(list))) {
        MIRN_LOG_WARN("Setting %s is not a vector", text_of(name));
        return false;
    }
    // An empty list is a valid value: it replaces a default that has elements with an empty
    // vector.
    const int32_t count = config_setting_length(list);
    if (settings_read_cancelled()) return false;
    // Elements are read into a new vector that replaces the field only when the read succeeded.
    std::unique_ptr<void, void (*)(void*)> fresh(type.ops->create(), type.ops->destroy);
    // All elements exist before the first is read. One whose reader fails in an optional vector
    // keeps what the resize gave it, so those after it do not move up.
    type.ops->resize(fresh.get(), count);
    char* data = static_cast<char*>(type.data(fresh.get()));
    const size_t size = MIRN_CAST(size_t, type.size);
    for (int32_t i = 0; i < count; ++i) {
        // Looks for a withdrawal once per 4096 elements, the first time at index 4095, so the
        // check costs little in a long list. A shorter one relies on the look before the loop.
        if (i % 4096 == 4095 && settings_read_cancelled()) return false;
        config_setting_t* element = config_setting_get_elem(list, static_cast<unsigned int>(i));
        void* p = data + i * size;
        const bool ok = records ? lookup_record(element, "", p, required, *type.record)
                                : lookup_value(element, "", type.type, p, required, 0, type.enum_info);
        if (!ok && required) return false;
    }
    // The old contents move into `fresh` and are destroyed with it on return.
    type.ops->swap(vector, fresh.get());
    return true;
}

bool save_vector(config_setting_t* setting, const char* name, const void* vector, int flags, const TypeInfo& type,
                 const void* default_vector) {
    const bool records = type.type == FieldType::Struct;
    // Any former member of that name is replaced, so saving twice does not append the elements a
    // second time.
    config_setting_t* list =
        add_container(setting, name, array_element(type.type) ? CONFIG_TYPE_ARRAY : CONFIG_TYPE_LIST);
    if (!list) {
        MIRN_LOG_ERROR("Unable to add vector %s", text_of(name));
        return false;
    }
    const int32_t count = type.count(vector);
    const char* data = static_cast<const char*>(type.data(vector));
    const size_t size = MIRN_CAST(size_t, type.size);
    // Elements are written in full: bit 0 cleared, so none is dropped and positions survive.
    const int element_flags = flags & ~kCompareDefaults;
    if (records && count > 0) {
        // Serves as the comparison base for the optional fields of each element. It is fetched
        // only when there are elements, so an empty list creates no default record.
        const void* defaults = shared_defaults(*type.record);
        for (int32_t i = 0; i < count; ++i) {
            if (!save_record(list, "", data + i * size, defaults, element_flags, *type.record)) return false;
        }
    } else if (!records) {
        // The compare bit is cleared for elements, so a plain 0 in a vector of numbers is still
        // written. The zero only stands in for components that are not finite.
        const void* zero = zero_value(type.type);
        for (int32_t i = 0; i < count; ++i) {
            if (!save_value(list, "", type.type, data + i * size, zero, element_flags, type.enum_info)) return false;
        }
    }
    // An empty vector is dropped only if its default is empty too. With a default of [1, 2] the
    // empty container has to stay in the file, or reading it back would bring 1 and 2 to life
    // again.
    if (count == 0 && skip_default_fields(flags) && (!default_vector || type.count(default_vector) == 0)) {
        remove_member(setting, name);
    }
    return true;
}

// ---- options -------------------------------------------------------------------------------

bool lookup_option(config_setting_t* setting, const char* name, void* option, bool required, const TypeInfo& type,
                   uint32_t field_flags) {
    config_setting_t* array = member_or_self(setting, name);
    if (!array) {
        if (required) MIRN_LOG_ERROR("Failed to find field %s of type %s", text_of(name), type.type_name);
        return false;
    }
    // Both containers are accepted for every held type, although save_option writes just one of
    // them for each.
    if (!config_setting_is_array(array) && !config_setting_is_list(array)) {
        MIRN_LOG_WARN("Setting %s is not a option", text_of(name));
        return false;
    }
    // An empty container says "no value" and clears the option. An absent setting is different:
    // the option keeps what it holds and the result is false.
    if (config_setting_length(array) == 0) {
        type.ops->resize(option, 0);
        return true;
    }
    // An element of the wrong type leaves the held value at zero (its reader has warned).
    type.ops->resize(option, 1);
    // Only the first element is read; further ones are ignored. The result is ignored too, so an
    // option whose element cannot be read still holds a value. Of the field's flags only the one
    // that admits integers is passed on.
    lookup_value(config_setting_get_elem(array, 0), "", type.type, type.data(option), false, field_flags & kFieldAcceptInt,
                 type.enum_info);
    return true;
}

bool save_option(config_setting_t* setting, const char* name, const void* option, const void* default_option,
                 int flags, const TypeInfo& type) {
    // The container is written first and taken out again below if it turns out to match the
    // default. This also clears away an older member of that name.
    config_setting_t* array =
        add_container(setting, name, array_element(type.type) ? CONFIG_TYPE_ARRAY : CONFIG_TYPE_LIST);
    if (!array) {
        MIRN_LOG_ERROR("Unable to add option %s", text_of(name));
        return false;
    }
    const bool has = type.count(option) != 0;
    const bool default_has = type.count(default_option) != 0;
    // A non-finite float stands in for the default's value (or zero when the default holds none).
    const void* base = default_has ? type.data(default_option) : zero_value(type.type);
    // The compare bit is cleared so that the value is really written. Otherwise a value equal to
    // the default would leave an empty container, which reads back as "no value".
    if (has && !save_value(array, "", type.type, type.data(option), base, flags & ~kCompareDefaults, type.enum_info)) {
        return false;
    }
    // With a default of 5, a held 5 is dropped and a held 6 stays as a container with 6. No value
    // against that default stays as an empty container, so the reader clears the option instead of
    // keeping 5.
    if (skip_default_fields(flags) && has == default_has &&
        (!has || equal_for_save(type.type, type.data(option), type.data(default_option)))) {
        remove_member(setting, name);
    }
    return true;
}

// ---- enumerations --------------------------------------------------------------------------

const char* enum_name(int32_t value, const EnumInfo& info) {
    for (int32_t i = 0; i < info.count; ++i) {
        if (info.codes[i] == value) return info.names[i];
    }
    // A value outside the table ends the program, so an enum field must hold one of its listed
    // codes before it is saved.
    dump_core_and_abort("Invalid enum value");
}

bool lookup_enum(config_setting_t* setting, const char* name, int32_t* out, bool required, const EnumInfo& info) {
    const char* text = nullptr;
    if (named(name)) {
        // The pointer is set back to null on failure, since the test below relies on it alone.
        if (!lookup_member_string(setting, name, &text)) text = nullptr;
    } else if (setting && config_setting_type(setting) == CONFIG_TYPE_STRING) {
        text = config_setting_get_string(setting);
    }
    // An absent setting and one that is not a string end up the same. `out` is not touched, so the
    // field keeps its default.
    if (!text) {
        if (required) MIRN_LOG_WARN("Failed to find field %s of type %s", text_of(name), info.full_name);
        return false;
    }
    for (int32_t i = 0; i < info.count; ++i) {
        if (std::strcmp(text, info.names[i]) == 0) {
            *out = info.codes[i];
            return true;
        }
    }
    // A second spelling accepted for the last value of the table. It is tried only after all
    // regular names, and enum_name never writes it.
    if (info.last_name && std::strcmp(text, info.last_name) == 0) {
        *out = info.codes[info.count - 1];
        return true;
    }
    // Unknown text in an optional field is passed over without a message here, and the field keeps
    // the value it had.
    if (required) {
        MIRN_LOG_ERROR("%s did not match any value in enum %s possible values are %s", text, info.full_name,
                       info.possible_values);
    }
    return false;
}

bool save_enum(config_setting_t* setting, const char* name, int32_t value, int32_t default_value, int flags,
               const EnumInfo& info) {
    // Leaving out a default counts as success. The test stands before enum_name, so a value equal
    // to its default is not looked up when defaults are skipped.
    if (skip_default_fields(flags) && value == default_value) return true;
    const char* text = enum_name(value, info);
    config_setting_t* member = nullptr;
    if (setting) {
        // An existing member is given the new text in place, unlike containers, which are removed
        // and added again. libconfig does not turn a setting of another type into a string, so
        // such a member makes the next step fail.
        member = named(name) ? find_member(setting, name) : nullptr;
        if (!member) member = config_setting_add(setting, named(name) ? name : nullptr, CONFIG_TYPE_STRING);
    }
    if (!member) {
        MIRN_LOG_ERROR("Unable to add setting");
        return false;
    }
    if (!config_setting_set_string(member, text)) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

// ---- unions --------------------------------------------------------------------------------

bool lookup_union(config_setting_t* setting, int32_t tag, void* out, bool required, const RecordInfo& union_info) {
    // A union has no group of its own in the file: its member's fields stand directly in the group
    // of the enclosing record. That group must therefore be passed in, and the member is read from
    // it without a name.
    if (!setting || !config_setting_is_group(setting)) {
        log_warn(union_info.source, union_info.lookup_fn, -1, "Got no valid setting");
        return false;
    }
    const FieldInfo* member = union_member(tag, union_info);
    // A tag that selects no member is a valid state with nothing to read, hence success.
    if (!member) return true;
    const bool ok =
        lookup_record(setting, "", reflection::union_member_data(out, union_info, *member), required, *member->record);
    // A failed read counts only if the union is required; otherwise the record around it goes on
    // with its next field.
    return ok || !required;
}

bool save_union(config_setting_t* setting, int32_t tag, const void* value, const void* defaults, int flags,
                const RecordInfo& union_info) {
    if (!setting) {
        log_error(union_info.source, union_info.save_fn, -1, "Got null setting");
        return false;
    }
    const FieldInfo* member = union_member(tag, union_info);
    // As in lookup_union, a tag without a member writes nothing and succeeds.
    if (!member) return true;
    const void* data = reflection::union_member_data(value, union_info, *member);
    // A member that exists is compared with the same member of the default record, like any nested
    // record. The empty name makes save_record write into the group it is given.
    if (reflection::union_member_made(value, union_info, *member)) {
        return save_record(setting, "", data, reflection::union_member_data(defaults, union_info, *member), flags,
                           *member->record);
    }
    // A member never made reads as the shared default, identifiers drawn by its defaults included;
    // compared with that same default, they would be left out and drawn anew when the file is read.
    // Compared with a freshly made default they are written, so the record keeps the identity it has.
    const std::unique_ptr<void, void (*)(void*)> fresh(member->record->create(), member->record->destroy);
    return save_record(setting, "", data, fresh.get(), flags, *member->record);
}

void diff_union(const void* current, const void* reference, int32_t tag, const RecordInfo& union_info,
                std::vector<FieldChange>* changes) {
    // Compares the member chosen by the caller's `tag`, with no fields skipped.
    diff_union_except(current, reference, tag, union_info, 0, changes);
}

}  // namespace Mirn::Config::detail

namespace Mirn::reflection {

namespace {

using Config::detail::at;
using Config::detail::load;
using Config::detail::union_member;

// Declared ahead because the field and record functions call each other for nested records.
void keep_skip_undo_in_record(void* to, const void* from, const RecordInfo& info);

void keep_skip_undo_in_field(const FieldInfo& f, void* to, const void* from) {
    void* a = at(to, f.offset);
    const void* b = at(from, f.offset);
    // A marked plain value is copied at once. A marked container returns without being entered, so
    // marks on fields inside it have no effect.
    if (f.skip_undo) {
        switch (f.type) {
        case FieldType::Struct:
        case FieldType::Vector:
        case FieldType::Option: return;  // only plain values are marked so
        // Strings must be assigned: a bytewise copy would leave two objects owning the same
        // buffer.
        case FieldType::String: *static_cast<std::string*>(a) = *static_cast<const std::string*>(b); return;
        // Copies the field's declared size, so whatever type is marked has to bear a bytewise
        // copy.
        default: std::memcpy(a, b, MIRN_CAST(size_t, f.size)); return;
        }
    }
    if (f.hooks != nullptr && f.hooks->diff != nullptr) return;  // a value of its own kind, compared by its hook
    switch (f.type) {
    case FieldType::Struct: {
        if (!(f.flags & kFieldUnion)) {
            keep_skip_undo_in_record(a, b, *f.record);
            return;
        }
        const int32_t tag = load<int32_t>(at(to, f.aux));
        // Different tags mean that the two sides hold different members, with no fields in common
        // to carry over.
        const FieldInfo* member = tag == load<int32_t>(at(from, f.aux)) ? union_member(tag, *f.record) : nullptr;
        // Both sides need a member of their own. An unmade one in `from` has nothing to give, and
        // an unmade one in `to` stays unmade.
        if (member == nullptr || !union_member_made(a, *f.record, *member) || !union_member_made(b, *f.record, *member)) {
            return;
        }
        keep_skip_undo_in_record(union_member_data(a, *f.record, *member), union_member_data(b, *f.record, *member),
                                 *member->record);
        return;
    }
    case FieldType::Vector: {
        const TypeInfo& t = *f.element;
        const int32_t count = t.count(a);
        // Elements are paired by position, so lists of different lengths are left alone. Vectors
        // of plain values have no inner fields that could be marked.
        if (t.type != FieldType::Struct || count != t.count(b)) return;
        char* ea = static_cast<char*>(t.data(a));
        const char* eb = static_cast<const char*>(t.data(b));
        const size_t size = MIRN_CAST(size_t, t.size);
        for (int32_t i = 0; i < count; ++i) keep_skip_undo_in_record(ea + i * size, eb + i * size, *t.record);
        return;
    }
    case FieldType::Option: {
        const TypeInfo& t = *f.option;
        // Only two options that both hold a record are entered; a value is neither created nor
        // removed.
        if (t.type == FieldType::Struct && t.count(a) && t.count(b)) keep_skip_undo_in_record(t.data(a), t.data(b), *t.record);
        return;
    }
    default: return;
    }
}

// Visits all fields, but writes to `to` only where a field is marked, so everything else there
// stays as it is.
void keep_skip_undo_in_record(void* to, const void* from, const RecordInfo& info) {
    for (int32_t i = 0; i < *info.field_count; ++i) keep_skip_undo_in_field(info.fields[i], to, from);
}

}  // namespace

// Both pointers must be records of the type `info` describes. `from` is only read.
void keep_skip_undo_fields(void* to, const void* from, const RecordInfo& info) { keep_skip_undo_in_record(to, from, info); }

// Also true when nothing changed at all. A flagged field is skipped with everything inside it, so
// the list gets only differences found outside such fields, and a single one makes the answer
// false.
bool only_whitelisted_changes(const void* current, const void* reference, const RecordInfo& info) {
    std::vector<FieldChange> changes;
    Config::detail::diff_record_except(current, reference, info, kFieldWhitelisted, &changes);
    return changes.empty();
}

}  // namespace Mirn::reflection
