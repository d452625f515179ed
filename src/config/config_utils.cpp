/*
 * Reads typed values out of libconfig settings and writes them back, checking type, length and
 * range on the way. A lookup finds its member, or takes the setting itself when no name is given,
 * and stores what passed its checks; a missing member is logged only when it is required. A save
 * puts the default in place of a non-finite number, skips a value equal to the default when the
 * flags ask for it, and then reuses a scalar member or rebuilds an array. Failures come back as
 * false, so the caller decides whether one bad field matters.
 */
#include "config/config_utils.h"

#include <libconfig.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "utils/log.h"

namespace Mirn::Config {

namespace {

// False for a null name as well as for one without characters. Both mean the setting itself to the
// readers and a new unnamed element to the writers.
bool named(const char* name) { return name && name[0]; }
// For the %s of the log calls, which must not be given a null pointer.
const char* text_of(const char* name) { return name ? name : ""; }

// The member `name` of `setting`, or the setting itself for an empty name.
config_setting_t* member_or_self(config_setting_t* setting, const char* name) {
    if (!setting) return nullptr;
    return named(name) ? find_member(setting, name) : setting;
}

// A double that a 32-bit float field can hold (finite, within the float range).
bool fits_r32(double value) { return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX); }

// The member to set for a scalar: the existing one of that name, else a new one; with an empty
// name a new unnamed element of the list or array. Logs and returns null on failure.
config_setting_t* scalar_target(config_setting_t* setting, const char* name, int type, const char* fn) {
    config_setting_t* member = nullptr;
    if (setting) {
        if (named(name)) {
            // An existing member keeps its place and its type: `type` serves a new member only,
            // and the caller's set call decides whether its value fits what is there.
            member = find_member(setting, name);
            if (!member) member = config_setting_add(setting, name, type);
        } else {
            // Each call appends one more element, so the order of the saves is the order in the
            // list. A group takes no unnamed member; the add then gives null and is logged below.
            member = config_setting_add(setting, nullptr, type);
        }
    }
    // `fn` is the public function's own name, so the log tells which save failed and not this
    // shared helper.
    if (!member) log_error(MIRN_SOURCE, fn, __LINE__, "Unable to add setting %s", text_of(name));
    return member;
}

// A new array (replacing a member of that name), or a new unnamed array element of a list.
config_setting_t* array_target(config_setting_t* setting, const char* name, const char* fn) {
    config_setting_t* array = nullptr;
    if (setting) {
        if (named(name)) {
            // The old array must go first, since libconfig refuses a second member of the same
            // name and appending to the old one would mix old and new elements. The new array
            // therefore moves to the end of its group. A missing member is fine: remove_setting
            // takes null.
            remove_setting(setting, find_member(setting, name));
            array = config_setting_add(setting, name, CONFIG_TYPE_ARRAY);
        } else {
            array = config_setting_add(setting, nullptr, CONFIG_TYPE_ARRAY);
        }
    }
    if (!array) log_error(MIRN_SOURCE, fn, __LINE__, "Unable to add setting");
    return array;
}

// The array member for the vector readers: null (and false) when missing or not an array.
config_setting_t* array_member(config_setting_t* setting, const char* name, const char* type_word,
                               bool required, const char* fn) {
    config_setting_t* array = member_or_self(setting, name);
    if (!array) {
        // Absence is normal for an optional field and stays silent; a member of the wrong kind is
        // reported below whether required or not.
        if (required) log_error(MIRN_SOURCE, fn, __LINE__, "Failed to find field %s of type %s", text_of(name),
                                type_word);
        return nullptr;
    }
    // Only the bracket form [ ] is taken. A list in ( ) is refused even when its elements would
    // fit.
    if (!config_setting_is_array(array)) {
        log_warn(MIRN_SOURCE, fn, __LINE__, "Setting %s is not a vector", text_of(name));
        return nullptr;
    }
    return array;
}

// Float element `index` of an array: false (logged) when missing, not a float or out of range.
bool float_element(config_setting_t* array, int32_t index, const char* name, float* out, const char* fn) {
    config_setting_t* element = config_setting_get_elem(array, static_cast<unsigned int>(index));
    if (!element) {
        log_warn(MIRN_SOURCE, fn, __LINE__, "Unable to get element %d in setting %s", index, text_of(name));
        return false;
    }
    // The type must match exactly, as libconfig's conversions are not used here: [1, 2] is refused
    // for a Vec2, [1.0, 2.0] is taken.
    if (config_setting_type(element) != CONFIG_TYPE_FLOAT) {
        log_warn(MIRN_SOURCE, fn, __LINE__, "Failed to get float from element %d in %s", index, text_of(name));
        return false;
    }
    const double value = config_setting_get_float(element);
    // 1e39 is a valid double but lies above the largest float, about 3.4e38, and converting such a
    // value has no defined result. It is refused before the cast, and *out keeps what it held.
    if (!fits_r32(value)) {
        log_warn(MIRN_SOURCE, fn, __LINE__, "Element %d in %s is outside the range of a 32-bit float", index,
                 text_of(name));
        return false;
    }
    *out = static_cast<float>(value);
    return true;
}

template <int N>
bool lookup_int_vector(config_setting_t* setting, const char* name, int32_t* out, const char* type_word,
                       bool required, const char* fn) {
    config_setting_t* array = array_member(setting, name, type_word, required, fn);
    if (!array) return false;
    // Checked before the first element is read, so an array of the wrong length changes nothing in
    // `out`.
    if (config_setting_length(array) != N) {
        log_warn(MIRN_SOURCE, fn, __LINE__, "A %s must contain exactly %d elements", type_word, N);
        return false;
    }
    for (int32_t i = 0; i < N; ++i) {
        config_setting_t* element = config_setting_get_elem(array, static_cast<unsigned int>(i));
        if (!element) {
            log_warn(MIRN_SOURCE, fn, __LINE__, "Unable to get element %d in setting %s", i, text_of(name));
            return false;
        }
        if (config_setting_type(element) != CONFIG_TYPE_INT) {
            log_warn(MIRN_SOURCE, fn, __LINE__, "Failed to get int from element %d in %s", i, text_of(name));
            return false;
        }
        out[i] = config_setting_get_int(element);
    }
    return true;
}

template <int N>
bool save_int_vector(config_setting_t* setting, const char* name, const int32_t* values, const char* type_word,
                     const char* fn) {
    // From here on a previous array of that name is gone; on a later failure the new one holds the
    // elements added so far.
    config_setting_t* array = array_target(setting, name, fn);
    if (!array) return false;
    for (int32_t i = 0; i < N; ++i) {
        config_setting_t* element = config_setting_add(array, nullptr, CONFIG_TYPE_INT);
        if (!element) {
            log_error(MIRN_SOURCE, fn, __LINE__, "Unable to add element");
            return false;
        }
        if (!config_setting_set_int(element, values[i])) {
            log_error(MIRN_SOURCE, fn, __LINE__, "Failed to set field %d of %s", i, type_word);
            return false;
        }
    }
    return true;
}

// Float vectors read into a copy of the field so that the components read before a failing
// element are kept (the element-wise rule), without treating a struct as an array.
template <typename V, int N>
bool lookup_float_vector(config_setting_t* setting, const char* name, V* out, const char* type_word,
                         bool required) {
    float values[N];
    // The copy starts with the caller's values so that unread components survive the copy back.
    // With {7, 8} in the field and [1.0, 1e39] in the file, the second element fails, false is
    // returned and the field holds {1, 8}. N has to be the number of floats that make up V.
    std::memcpy(values, out, sizeof values);
    const bool ok = lookup_vector_helper(setting, name, values, type_word, N, required);
    std::memcpy(static_cast<void*>(out), values, sizeof values);
    return ok;
}

// Replaces each non-finite component by the default's, then writes unless skipped.
template <typename V, int N>
bool save_float_vector(config_setting_t* setting, const char* name, const V& value, const V& default_value,
                       const char* type_word, int flags) {
    // The two copies below take the struct for N floats in a row; padding or a further member
    // would break that.
    static_assert(sizeof(V) == N * sizeof(float));
    float values[N], defaults[N];
    std::memcpy(values, &value, sizeof values);
    std::memcpy(defaults, &default_value, sizeof defaults);
    for (int32_t i = 0; i < N; ++i) {
        // Done before the skip test, so that it compares what would be written: {NaN, 0} with the
        // default {0, 0} becomes {0, 0} and counts as default, while {NaN, 2} is saved as {0, 2}.
        if (!std::isfinite(values[i])) values[i] = defaults[i];
    }
    if (skip_default_fields(flags) && settings_equal_floats(values, defaults, N)) return true;
    return save_vector_helper(setting, name, values, type_word, N);
}

// Strictly less, and false as soon as a NaN takes part, so a NaN is near nothing.
bool near(float a, float b, float epsilon) { return std::fabs(a - b) < epsilon; }

constexpr float kQuatEpsilon = 1.1920928955078125e-4f;  // 1000 x 2^-23

// Sanitised copy of a rotation: non-finite values of the kind in use become the default's (the
// whole default when the kinds differ, since the values then mean something else).
Rotation finite_rotation(const Rotation& value, const Rotation& default_value) {
    if (value.isFinite()) return value;
    if (value.kind != default_value.kind) return default_value;
    Rotation r = value;
    // All four values are gone through whatever the kind, so the fourth one, which Euler angles do
    // not use, ends up finite too.
    for (int32_t i = 0; i < 4; ++i) {
        if (!std::isfinite(r.values[i])) r.values[i] = default_value.values[i];
    }
    return r;
}

// An enum can carry a number that is none of its enumerators, for instance after a cast;
// settings_equal_rotation asks here before it compares.
bool valid_kind(RotationKind kind) {
    return kind == RotationKind::EulerRad || kind == RotationKind::EulerDeg || kind == RotationKind::Quat;
}

}  // namespace

// ---- readers --------------------------------------------------------------------------------

namespace {

// These are the characters at which config_setting_lookup takes a name apart: "a.b" means member b
// of member a, and "[" starts an element index. Names without them can be compared directly.
bool path_like(const char* name) { return std::strpbrk(name, ".:/[") != nullptr; }

// The member by a plain comparison of names; for group settings and identifier names only.
config_setting_t* plain_member(const config_setting_t* setting, const char* name) {
    // `value` is a union, so `list` may be read only after the caller has made sure the setting is
    // a group; for a number it would be the number's bits taken as a pointer. The list is null
    // while a group has no members.
    const config_list_t* list = setting->value.list;
    if (!list) return nullptr;
    for (unsigned int i = 0; i < list->length; ++i) {
        config_setting_t* member = list->elements[i];
        // Comparing the first character spares the strcmp call for most members that do not match.
        if (member->name && member->name[0] == name[0] && std::strcmp(member->name, name) == 0) return member;
    }
    return nullptr;
}

// The named scalar member as libconfig's config_setting_lookup_<type> reads it: a member of
// exactly `type` is read here; any other member, a name libconfig would take apart as a path
// and a setting that is not a group go to libconfig's own reader (its conversions, e.g. of a
// 64-bit literal into an int, stay its own).
template <typename T, typename Lookup, typename Get>
bool lookup_scalar(config_setting_t* setting, const char* name, int type, T* value, Lookup lookup, Get get) {
    if (!setting) return false;
    if (path_like(name) || setting->type != CONFIG_TYPE_GROUP) return lookup(setting, name, value) == CONFIG_TRUE;
    config_setting_t* member = plain_member(setting, name);
    if (!member) return false;
    // The usual case, answered without a second search by name. Only a member of another type goes
    // on to libconfig, which searches again and converts or refuses.
    if (config_setting_type(member) == type) {
        *value = get(member);
        return true;
    }
    return lookup(setting, name, value) == CONFIG_TRUE;
}

}  // namespace

config_setting_t* find_member(const config_setting_t* setting, const char* name) {
    if (!setting || !name) return nullptr;
    if (path_like(name) || setting->type != CONFIG_TYPE_GROUP) {
        // The cast is there for the library's signature; the search changes nothing. The result
        // points into the document and is dead once that member is removed.
        return config_setting_lookup(const_cast<config_setting_t*>(setting), name);
    }
    return plain_member(setting, name);
}

bool remove_setting(config_setting_t* parent, const config_setting_t* member) {
    if (!parent || !member) return false;
    // Compares addresses, not names, so it finds unnamed elements too, and direct children only: a
    // member that was found deeper down through a path is not removed and gives false. After a
    // removal `member` points to freed memory and must not be used.
    for (int i = config_setting_length(parent) - 1; i >= 0; --i) {
        if (config_setting_get_elem(parent, static_cast<unsigned int>(i)) == member) {
            return config_setting_remove_elem(parent, static_cast<unsigned int>(i)) == CONFIG_TRUE;
        }
    }
    return false;
}

bool lookup_member_string(config_setting_t* setting, const char* name, const char** out) {
    // The text handed out belongs to the document and lasts only as long as the setting does; the
    // callers below copy or parse it at once.
    return lookup_scalar(setting, name, CONFIG_TYPE_STRING, out, config_setting_lookup_string, config_setting_get_string);
}

bool lookup_i32(config_setting_t* setting, const char* name, int32_t* out, bool required) {
    if (named(name)) {
        int value = 0;
        // On failure *out is not touched, so a field filled with its default beforehand keeps it.
        // The other scalar readers hold to the same rule.
        if (!lookup_scalar(setting, name, CONFIG_TYPE_INT, &value, config_setting_lookup_int, config_setting_get_int)) {
            if (required) MIRN_LOG_ERROR("Failed to find field %s of type int", name);
            return false;
        }
        *out = value;
        return true;
    }
    // An element without a name must be exactly an int. A named member may still be converted by
    // libconfig, so 5L can pass there while it is refused here. This warning does not depend on
    // `required`, as the setting is there but of the wrong type.
    if (!setting || config_setting_type(setting) != CONFIG_TYPE_INT) {
        MIRN_LOG_WARN("Field is not of type int");
        return false;
    }
    *out = config_setting_get_int(setting);
    return true;
}

bool lookup_i64(config_setting_t* setting, const char* name, int64_t* out, bool required) {
    if (named(name)) {
        // libconfig writes through a long long pointer, and int64_t is plain long on some
        // platforms, so the value takes a detour through a local of the library's type.
        long long value = 0;
        if (!lookup_scalar(setting, name, CONFIG_TYPE_INT64, &value, config_setting_lookup_int64,
                           config_setting_get_int64)) {
            if (required) MIRN_LOG_ERROR("Failed to find field %s of type int64", name);
            return false;
        }
        *out = value;
        return true;
    }
    if (!setting || config_setting_type(setting) != CONFIG_TYPE_INT64) {
        MIRN_LOG_WARN("Field is not of type int64");
        return false;
    }
    *out = config_setting_get_int64(setting);
    return true;
}

bool lookup_bool(config_setting_t* setting, const char* name, bool* out, bool required) {
    if (named(name)) {
        // libconfig hands out booleans as int; the comparison with 0 turns them into a bool.
        int value = 0;
        if (!lookup_scalar(setting, name, CONFIG_TYPE_BOOL, &value, config_setting_lookup_bool, config_setting_get_bool)) {
            if (required) MIRN_LOG_ERROR("Failed to find field %s of type bool", name);
            return false;
        }
        *out = value != 0;
        return true;
    }
    if (!setting || config_setting_type(setting) != CONFIG_TYPE_BOOL) {
        MIRN_LOG_WARN("Field is not of type bool");
        return false;
    }
    *out = config_setting_get_bool(setting) != 0;
    return true;
}

bool lookup_r32(config_setting_t* setting, const char* name, float* out, bool required) {
    double value = 0;
    if (named(name)) {
        if (!lookup_scalar(setting, name, CONFIG_TYPE_FLOAT, &value, config_setting_lookup_float,
                           config_setting_get_float)) {
            if (required) MIRN_LOG_ERROR("Failed to find field %s of type float", name);
            return false;
        }
    } else {
        if (!setting || config_setting_type(setting) != CONFIG_TYPE_FLOAT) {
            MIRN_LOG_WARN("Field is not of type float");
            return false;
        }
        value = config_setting_get_float(setting);
    }
    // Applies to named and unnamed values alike. An out-of-range number is warned about even when
    // the field is optional, since it is present and would otherwise be dropped unsaid.
    if (!fits_r32(value)) {
        MIRN_LOG_WARN("Field %s is outside the range of a 32-bit float", text_of(name));
        return false;
    }
    *out = static_cast<float>(value);
    return true;
}

bool lookup_string(config_setting_t* setting, const char* name, std::string* out, bool required) {
    const char* value = nullptr;
    if (named(name)) {
        if (!lookup_member_string(setting, name, &value)) {
            if (required) MIRN_LOG_ERROR("Failed to find field %s of type string", name);
            return false;
        }
    } else {
        if (!setting || config_setting_type(setting) != CONFIG_TYPE_STRING) {
            MIRN_LOG_WARN("Field is not of type string");
            return false;
        }
        value = config_setting_get_string(setting);
    }
    // A copy, so the string stays valid after the document is destroyed.
    out->assign(value ? value : "");
    return true;
}

bool lookup_vec2i(config_setting_t* setting, const char* name, Vec2i* out, bool required) {
    // Starting from the current values makes the write back below harmless after a failure:
    // components that were not read are put back as they were.
    int32_t values[2] = {out->x, out->y};
    const bool ok = lookup_int_vector<2>(setting, name, values, "Vec2i", required, __func__);
    *out = Vec2i{values[0], values[1]};
    return ok;
}

bool lookup_vec4i(config_setting_t* setting, const char* name, Vec4i* out, bool required) {
    int32_t values[4] = {out->x, out->y, out->z, out->w};
    const bool ok = lookup_int_vector<4>(setting, name, values, "Vec4i", required, __func__);
    *out = Vec4i{values[0], values[1], values[2], values[3]};
    return ok;
}

bool lookup_vector_helper(config_setting_t* setting, const char* name, float* out, const char* type_word,
                          int32_t count, bool required) {
    config_setting_t* array = array_member(setting, name, type_word, required, __func__);
    if (!array) return false;
    // The exact length is asked for before anything is stored. After that each element goes
    // straight into `out`, and the first failing one ends the loop with the earlier ones in place,
    // which lookup_float_vector passes on.
    if (config_setting_length(array) != count) {
        MIRN_LOG_WARN("A %s must contain exactly %d elements", type_word, count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!float_element(array, i, name, &out[i], __func__)) return false;
    }
    return true;
}

// The typed readers differ in struct and length alone; the type word only reaches the log
// messages.
bool lookup_vec2(config_setting_t* s, const char* n, Vec2* out, bool r) {
    return lookup_float_vector<Vec2, 2>(s, n, out, "Vec2", r);
}
bool lookup_vec3(config_setting_t* s, const char* n, Vec3* out, bool r) {
    return lookup_float_vector<Vec3, 3>(s, n, out, "Vec3", r);
}
bool lookup_vec4(config_setting_t* s, const char* n, Vec4* out, bool r) {
    return lookup_float_vector<Vec4, 4>(s, n, out, "Vec4", r);
}
// The numbers are taken as they stand: neither this reader nor the one for radians converts, so
// the unit is a matter of the field.
bool lookup_euler_deg(config_setting_t* s, const char* n, Vec3* out, bool r) {
    return lookup_float_vector<Vec3, 3>(s, n, out, "EulerDeg", r);
}
bool lookup_euler_rad(config_setting_t* s, const char* n, Vec3* out, bool r) {
    return lookup_float_vector<Vec3, 3>(s, n, out, "EulerRad", r);
}
// The file's order is the struct's own, w first and then x, y, z, the order in which save_quat
// writes.
bool lookup_quat(config_setting_t* s, const char* n, Quat* out, bool r) {
    return lookup_float_vector<Quat, 4>(s, n, out, "Quat", r);
}

bool lookup_rotation(config_setting_t* setting, const char* name, Rotation* out, bool required) {
    config_setting_t* array = array_member(setting, name, "Rotation", required, __func__);
    if (!array) return false;
    const int32_t count = config_setting_length(array);
    // The length alone tells the kind, as the file carries no other mark: [0.0, 90.0, 0.0] is read
    // as Euler degrees, [1.0, 0.0, 0.0, 0.0] as a quaternion.
    if (count != 3 && count != 4) {
        MIRN_LOG_WARN("A rotation must contain either 3 or 4 elements");
        return false;
    }
    // Filled aside and stored only when each element was read. Unlike the plain vectors no part is
    // kept, because the values of a half-read rotation would belong to different kinds. With three
    // elements the fourth value stays that of the identity.
    Rotation r = Rotation::identity();
    r.kind = count == 3 ? RotationKind::EulerDeg : RotationKind::Quat;
    for (int32_t i = 0; i < count; ++i) {
        if (!float_element(array, i, name, &r.values[i], __func__)) return false;
    }
    *out = r;
    return true;
}

bool lookup_uuid(config_setting_t* setting, const char* name, Uuid* out, bool required) {
    const char* text = nullptr;
    if (named(name)) {
        if (!lookup_member_string(setting, name, &text)) {
            if (required) MIRN_LOG_ERROR("Failed to find uuid field %s", name);
            return false;
        }
    } else {
        if (!setting || config_setting_type(setting) != CONFIG_TYPE_STRING) {
            MIRN_LOG_WARN("Uuid field is not of type string");
            return false;
        }
        text = config_setting_get_string(setting);
    }
    Uuid value;
    // Parsed into a local, so a malformed text leaves *out alone. It is logged as an error for
    // optional fields as well.
    if (!Uuid::parse(text, &value)) {
        MIRN_LOG_ERROR("Failed to parse uuid: %s", text_of(name));
        return false;
    }
    *out = value;
    return true;
}

// ---- writers --------------------------------------------------------------------------------

bool save_i32(config_setting_t* setting, const char* name, int32_t value, int32_t default_value, int flags) {
    // Skipping counts as success and touches nothing: a member of that name already in the
    // document stays as it is. The other writers skip in the same way.
    if (skip_default_fields(flags) && value == default_value) return true;
    config_setting_t* member = scalar_target(setting, name, CONFIG_TYPE_INT, __func__);
    if (!member) return false;
    if (!config_setting_set_int(member, value)) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

bool save_i64(config_setting_t* setting, const char* name, int64_t value, int64_t default_value, int flags) {
    if (skip_default_fields(flags) && value == default_value) return true;
    config_setting_t* member = scalar_target(setting, name, CONFIG_TYPE_INT64, __func__);
    if (!member) return false;
    if (!config_setting_set_int64(member, value)) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

bool save_bool(config_setting_t* setting, const char* name, bool value, bool default_value, int flags) {
    if (skip_default_fields(flags) && value == default_value) return true;
    config_setting_t* member = scalar_target(setting, name, CONFIG_TYPE_BOOL, __func__);
    if (!member) return false;
    if (!config_setting_set_bool(member, value ? 1 : 0)) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

bool save_r32(config_setting_t* setting, const char* name, float value, float default_value, int flags) {
    // libconfig's text has no literal for infinity or NaN: such a value would make the file
    // unreadable, so the default stands in for it.
    if (!std::isfinite(value)) value = default_value;
    // An exact comparison, made after the replacement above: NaN with a default of 0.5 has become
    // 0.5 here and is skipped like any default.
    if (skip_default_fields(flags) && value == default_value) return true;
    config_setting_t* member = scalar_target(setting, name, CONFIG_TYPE_FLOAT, __func__);
    if (!member) return false;
    // Widening to double is exact. 0.1f is stored as 0.100000001490116..., and the digits that a
    // text of 15 places keeps are enough to get the same float back.
    if (!config_setting_set_float(member, static_cast<double>(value))) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

bool save_string(config_setting_t* setting, const char* name, const std::string& value,
                 const std::string& default_value, int flags) {
    if (skip_default_fields(flags) && value == default_value) return true;
    config_setting_t* member = scalar_target(setting, name, CONFIG_TYPE_STRING, __func__);
    if (!member) return false;
    // Handed over as a C string, so the text ends at its first zero byte; libconfig keeps its own
    // copy.
    if (!config_setting_set_string(member, value.c_str())) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

bool save_uuid(config_setting_t* setting, const char* name, const Uuid& value, const Uuid& default_value,
               int flags) {
    if (skip_default_fields(flags) && value == default_value) return true;
    config_setting_t* member = scalar_target(setting, name, CONFIG_TYPE_STRING, __func__);
    if (!member) return false;
    // The temporary string lives until the call returns, which is enough because libconfig copies
    // the text.
    if (!config_setting_set_string(member, value.toString().c_str())) {
        MIRN_LOG_ERROR("Failed to set field %s", text_of(name));
        return false;
    }
    return true;
}

bool save_vec2i(config_setting_t* setting, const char* name, Vec2i value, Vec2i default_value, int flags) {
    // The vector is compared as a whole: one differing component writes the complete array, never
    // a part of it.
    if (skip_default_fields(flags) && value == default_value) return true;
    const int32_t values[2] = {value.x, value.y};
    return save_int_vector<2>(setting, name, values, "Vec2i", __func__);
}

bool save_vec4i(config_setting_t* setting, const char* name, Vec4i value, Vec4i default_value, int flags) {
    if (skip_default_fields(flags) && value == default_value) return true;
    const int32_t values[4] = {value.x, value.y, value.z, value.w};
    return save_int_vector<4>(setting, name, values, "Vec4i", __func__);
}

bool save_vector_helper(config_setting_t* setting, const char* name, const float* values, const char* type_word,
                        int32_t count) {
    // Writes the values as given. They must be finite already, which save_float_vector, save_quat
    // and save_rotation see to before they call; any other caller has to do the same.
    config_setting_t* array = array_target(setting, name, __func__);
    if (!array) return false;
    for (int32_t i = 0; i < count; ++i) {
        config_setting_t* element = config_setting_add(array, nullptr, CONFIG_TYPE_FLOAT);
        if (!element) {
            MIRN_LOG_ERROR("Unable to add element");
            return false;
        }
        if (!config_setting_set_float(element, static_cast<double>(values[i]))) {
            MIRN_LOG_ERROR("Failed to set field %d of %s", i, type_word);
            return false;
        }
    }
    return true;
}

// The typed writers mirror the readers above: same lengths, same type words, and the skip test on
// exact equality.
bool save_vec2(config_setting_t* s, const char* n, Vec2 v, Vec2 d, int f) {
    return save_float_vector<Vec2, 2>(s, n, v, d, "Vec2", f);
}
bool save_vec3(config_setting_t* s, const char* n, Vec3 v, Vec3 d, int f) {
    return save_float_vector<Vec3, 3>(s, n, v, d, "Vec3", f);
}
bool save_vec4(config_setting_t* s, const char* n, Vec4 v, Vec4 d, int f) {
    return save_float_vector<Vec4, 4>(s, n, v, d, "Vec4", f);
}
bool save_euler_deg(config_setting_t* s, const char* n, Vec3 v, Vec3 d, int f) {
    return save_float_vector<Vec3, 3>(s, n, v, d, "EulerDeg", f);
}
// Writes radians unchanged, to be read by lookup_euler_rad; save_rotation in contrast turns them
// into degrees.
bool save_euler_rad(config_setting_t* s, const char* n, Vec3 v, Vec3 d, int f) {
    return save_float_vector<Vec3, 3>(s, n, v, d, "EulerRad", f);
}

bool save_quat(config_setting_t* setting, const char* name, Quat value, Quat default_value, int flags) {
    // Spelled out instead of going through save_float_vector, whose skip test is exact:
    // quaternions are compared with a tolerance. The order w, x, y, z is the one lookup_quat
    // relies on.
    float values[4] = {value.w, value.x, value.y, value.z};
    const float defaults[4] = {default_value.w, default_value.x, default_value.y, default_value.z};
    for (int32_t i = 0; i < 4; ++i) {
        if (!std::isfinite(values[i])) values[i] = defaults[i];
    }
    // Rounding noise does not count as a change: a w of 0.99995 against 1 differs by 0.00005,
    // below the limit of about 0.00012, and is skipped when the other components agree as closely.
    if (skip_default_fields(flags) &&
        settings_equal_quat(Quat{values[0], values[1], values[2], values[3]}, default_value))
        return true;
    return save_vector_helper(setting, name, values, "Quat", 4);
}

bool save_rotation(config_setting_t* setting, const char* name, const Rotation& value,
                   const Rotation& default_value, int flags) {
    // Comes first, so that both the skip test and the written array see finite values.
    const Rotation r = finite_rotation(value, default_value);
    if (skip_default_fields(flags) && settings_equal_rotation(r, default_value)) return true;
    switch (r.kind) {
    case RotationKind::EulerRad: {
        // Three elements are read back as degrees, so radians have to be converted here: a quarter
        // turn of 1.5708 is written as about 90. Such a rotation returns from the file with the
        // kind EulerDeg.
        const Vec3 degrees = r.toEulerDeg();
        const float values[3] = {degrees.x, degrees.y, degrees.z};
        return save_vector_helper(setting, name, values, "Rotation", 3);
    }
    case RotationKind::EulerDeg:
        return save_vector_helper(setting, name, r.values, "Rotation", 3);
    case RotationKind::Quat:
        return save_vector_helper(setting, name, r.values, "Rotation", 4);
    default:
        // Reached for a kind that is none of the three: settings_equal_rotation calls it unequal
        // to everything, so the skip test above does not pass it over as a default.
        MIRN_LOG_ERROR("Can't save invalid rotation");
        return false;
    }
}

// ---- equality of the skip test --------------------------------------------------------------

bool settings_equal_r32(float value, float default_value) {
    // A non-finite value counts as equal because save_r32 would write the default for it anyway.
    return !std::isfinite(value) || value == default_value;
}

bool settings_equal_floats(const float* value, const float* default_value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Written as a negated equality so that a NaN on either side makes the arrays differ;
        // save_float_vector has replaced the value's NaNs before it asks. A count of 0 gives true.
        if (!(value[i] == default_value[i])) return false;
    }
    return true;
}

// Compares component by component, not as rotations: q and -q turn the same way but are unequal
// here, so the one is still written when the other is the default.
bool settings_equal_quat(const Quat& a, const Quat& b) {
    return near(a.w, b.w, kQuatEpsilon) && near(a.x, b.x, kQuatEpsilon) && near(a.y, b.y, kQuatEpsilon) &&
           near(a.z, b.z, kQuatEpsilon);
}

bool settings_equal_rotation(const Rotation& value, const Rotation& default_value) {
    // The rotation's own equality treats an invalid kind beside a valid one as a broken
    // invariant; in settings it is just a value that equals nothing.
    if (!valid_kind(value.kind) || !valid_kind(default_value.kind)) return false;
    return value == default_value;
}

}  // namespace Mirn::Config
