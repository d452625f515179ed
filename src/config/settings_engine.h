#pragma once
// The generic reader, writer and comparison behind every generated settings record. The
// generator emits descriptor tables and one-line wrappers (lookup_struct_x, save_struct_x,
// diff_struct_x, ...); the work is done here, driven by the descriptors, so that a schema with
// thousands of fields compiles to tables rather than to per-field code. Included by generated
// sources and hand-written field hooks only: it brings libconfig. Any thread; nothing is shared.
//
// Rules (shared by every schema):
// - A record reads its fields in order; optional fields (the default) are read with required
//   false and keep their value when missing or malformed; required fields (kFieldRequired) are
//   read with the record's own required flag, and the first one that fails ends a required read.
// - A record writes its fields in order against the same field of the comparison record;
//   optional fields with the flags plus bit 0, required fields with the flags as received. A
//   named group that ends up empty is removed when defaults are skipped.
// - Vectors of records are lists of unnamed groups, each element written in full against a
//   fresh default element (bit 0 cleared) and read from a default element. Vectors of scalars
//   are written as arrays and read from an array or a list; the other vectors (Uuids, compound
//   values) are lists and read from lists only.
// - The diff compares floats exactly (vectors and quaternions within their tolerance), and a
//   NaN equals a NaN.
// - A union field is stored flat in the record's own group: the tag field names the member that
//   is read, written and compared; the others keep their values in memory. In a boxed union,
//   reading from a file makes the selected member; writing and comparing read an unmade member
//   as its defaults and make nothing.

#include <libconfig.h>

#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/config_utils.h"
#include "config/settings_record.h"
#include "utils/checked_cast.h"

namespace Mirn::reflection {

// How the generic reader builds the vector or option of a field.
struct ContainerOps {
    void* (*create)();                  // a new empty container
    void (*destroy)(void*);
    void (*resize)(void*, int32_t n);   // vector: n default elements; option: nothing (0) or a zero value (1)
    void (*swap)(void*, void*);
};

// Hand-written reading, writing or comparison of one field (null members: the generic rule).
// `record` is the address of the record that holds the field.
struct FieldHooks {
    bool (*lookup)(config_setting_t* group, const FieldInfo* field, void* record, bool required);
    bool (*save)(config_setting_t* group, const FieldInfo* field, const void* record, const void* defaults,
                 int flags);
    void (*diff)(const FieldInfo* field, const void* current, const void* reference,
                 std::vector<FieldChange>* changes);
};

}  // namespace Mirn::reflection

namespace Mirn::Config::detail {

using reflection::EnumInfo;
using reflection::FieldChange;
using reflection::FieldInfo;
using reflection::RecordInfo;
using reflection::TypeInfo;

// ---- records, vectors, options, enumerations and unions ------------------------------------

bool lookup_record(config_setting_t* setting, const char* name, void* out, bool required, const RecordInfo& info);
// `keep_group`: the root group of a document stays even when it ends up empty.
bool save_record(config_setting_t* setting, const char* name, const void* value, const void* defaults, int flags,
                 const RecordInfo& info, bool keep_group = false);
void diff_record(const void* current, const void* reference, const RecordInfo& info,
                 std::vector<FieldChange>* changes);

bool lookup_vector(config_setting_t* setting, const char* name, void* vector, bool required, const TypeInfo& type);
// An empty vector is left out when defaults are skipped, unless `default_vector` (the field's
// default, when known) is not empty: then leaving it out would bring the default back on load.
bool save_vector(config_setting_t* setting, const char* name, const void* vector, int flags, const TypeInfo& type,
                 const void* default_vector = nullptr);

// `field_flags`: kFieldAcceptInt lets a float value be read from an integer literal.
bool lookup_option(config_setting_t* setting, const char* name, void* option, bool required, const TypeInfo& type,
                   uint32_t field_flags = 0);
bool save_option(config_setting_t* setting, const char* name, const void* option, const void* default_option,
                 int flags, const TypeInfo& type);

bool lookup_enum(config_setting_t* setting, const char* name, int32_t* out, bool required, const EnumInfo& info);
bool save_enum(config_setting_t* setting, const char* name, int32_t value, int32_t default_value, int flags,
               const EnumInfo& info);
// The value's name; a value outside the enumeration is a programming error ("Invalid enum value").
const char* enum_name(int32_t value, const EnumInfo& info);

// The member of `union_info` selected by `tag`, read from / written into the group itself.
bool lookup_union(config_setting_t* setting, int32_t tag, void* out, bool required, const RecordInfo& union_info);
bool save_union(config_setting_t* setting, int32_t tag, const void* value, const void* defaults, int flags,
                const RecordInfo& union_info);
void diff_union(const void* current, const void* reference, int32_t tag, const RecordInfo& union_info,
                std::vector<FieldChange>* changes);

template <typename E>
bool lookup_enum_as(config_setting_t* setting, const char* name, E* out, bool required, const EnumInfo& info) {
    int32_t value = static_cast<int32_t>(*out);
    if (!lookup_enum(setting, name, &value, required, info)) return false;
    *out = static_cast<E>(value);
    return true;
}

template <typename E>
bool save_enum_as(config_setting_t* setting, const char* name, E value, E default_value, int flags,
                  const EnumInfo& info) {
    return save_enum(setting, name, static_cast<int32_t>(value), static_cast<int32_t>(default_value), flags, info);
}

// ---- documents: the five entry points of every record --------------------------------------

// The record under the root group "config" of a file or text; false after logging why.
bool load_document_file(const char* path, void* out, const RecordInfo& info);
bool load_document_text(const char* text, void* out, const RecordInfo& info);
// Writes the record as the only member of the root group "config" (options 14, tab width 4).
// A file is replaced atomically: a temporary file in the same folder, flushed to disk, renamed
// over the old one, so a failed or interrupted save never loses the previous file.
bool save_record_file(const char* path, const void* value, bool all, const RecordInfo& info);
bool save_record_text(std::string* out, const void* value, bool all, const RecordInfo& info);
// The text of a record (save_record_text's) written to `path` as save_record_file writes it.
bool write_record_text(const char* path, const std::string& text, const RecordInfo& info);
// The same, with a last look before the rename: when `beforeReplace` answers false, the written
// copy is dropped, the file stays as it is, and false is returned without a line (the caller
// says why).
bool write_record_text(const char* path, const std::string& text, const RecordInfo& info,
                       const std::function<bool()>& beforeReplace);

template <typename T>
Option<T> load_record_file(const char* path) {
    Option<T> result;
    if (load_document_file(path, &result.value, T::kInfo)) result.flag = 0;
    else result.value = T();  // never a partly read record
    return result;
}

template <typename T>
Option<T> load_record_text(const char* text) {
    Option<T> result;
    if (load_document_text(text, &result.value, T::kInfo)) result.flag = 0;
    else result.value = T();
    return result;
}

// ---- container and record operations for the descriptor tables -----------------------------

template <typename V>
void* vector_data(const void* c) {
    return const_cast<typename V::value_type*>(static_cast<const V*>(c)->data());
}
template <typename V>
int32_t vector_count(const void* c) {
    return MIRN_CAST(int32_t, static_cast<const V*>(c)->size());
}
template <typename V>
void* container_create() {
    return new V();
}
template <typename V>
void container_destroy(void* c) {
    delete static_cast<V*>(c);
}
template <typename V>
void vector_resize(void* c, int32_t n) {
    V fresh(MIRN_CAST(size_t, n));
    static_cast<V*>(c)->swap(fresh);
}
template <typename V>
void container_swap(void* a, void* b) {
    std::swap(*static_cast<V*>(a), *static_cast<V*>(b));
}
template <typename V>
inline constexpr reflection::ContainerOps kVectorOps = {&container_create<V>, &container_destroy<V>,
                                                        &vector_resize<V>, &container_swap<V>};

template <typename O>
void* option_data(const void* c) {
    return const_cast<typename O::value_type*>(&static_cast<const O*>(c)->value);
}
template <typename O>
int32_t option_count(const void* c) {
    return static_cast<const O*>(c)->flag == 0 ? 1 : 0;
}
template <typename O>
void option_resize(void* c, int32_t n) {
    *static_cast<O*>(c) = n ? O::some(typename O::value_type{}) : O::none();
}
template <typename O>
inline constexpr reflection::ContainerOps kOptionOps = {&container_create<O>, &container_destroy<O>,
                                                        &option_resize<O>, &container_swap<O>};

// The BoxOps of a boxed union member held in a Mirn::Boxed (config/boxed.h).
template <typename B>
const void* boxed_read(const void* box) {
    return &static_cast<const B*>(box)->get();
}
template <typename B>
void* boxed_write(void* box) {
    return &static_cast<B*>(box)->get();
}
template <typename B>
bool boxed_made(const void* box) {
    return static_cast<const B*>(box)->made();
}

template <typename T>
void* record_create() {
    return new T();
}
template <typename T>
void record_destroy(void* p) {
    delete static_cast<T*>(p);
}

// Element descriptors of vectors and options of value types (settings_containers.cpp).
extern const TypeInfo kVectorOf_i32, kVectorOf_i64, kVectorOf_r32, kVectorOf_string, kVectorOf_vec2i,
    kVectorOf_vec4i, kVectorOf_vec2, kVectorOf_vec3, kVectorOf_vec4, kVectorOf_euler_deg, kVectorOf_euler_rad,
    kVectorOf_quat, kVectorOf_rotation, kVectorOf_uuid;
extern const TypeInfo kOptionOf_i32, kOptionOf_i64, kOptionOf_r32, kOptionOf_bool, kOptionOf_string,
    kOptionOf_vec2i, kOptionOf_vec4i, kOptionOf_vec2, kOptionOf_vec3, kOptionOf_vec4, kOptionOf_euler_deg,
    kOptionOf_euler_rad, kOptionOf_quat, kOptionOf_rotation, kOptionOf_uuid;

}  // namespace Mirn::Config::detail
