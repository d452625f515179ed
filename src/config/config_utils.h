#pragma once
// Reading and writing one settings value in libconfig text: the text form of every value type,
// what counts as a missing or malformed member, the messages and their levels, and the rule that
// leaves out values equal to their defaults. Every generated settings record reads and writes its
// fields through these (directly or through config/settings_engine). Any thread; the functions
// touch only the settings tree and the value they are given.
//
// Readers: (setting, name, out, required) -> true when a value was stored. An empty name reads
// the setting itself (an element of a list or array). A missing member is silent unless
// `required` (Error); a member of the wrong shape is a Warn whatever `required` says. `out` is
// changed only on success, except that the array readers store each element as they read it.
// Writers: (setting, name, value, default, flags) -> false after a logged failure. With an empty
// name and a list or array as setting they append one unnamed element.

#include <cstdint>
#include <string>
#include <vector>

#include "config/option.h"
#include "math/rotation.h"
#include "math/vec.h"
#include "utils/uuid.h"

struct config_setting_t;

namespace Mirn::Config {

// Save flags: bit 0 (1) a value equal to its default may be left out; bit 1 (2) write everything.
inline constexpr int kCompareDefaults = 1;
inline constexpr int kAllFields = 2;

// True exactly when bit 0 is set and bit 1 is clear: values equal to their default are left out
// and groups and lists that end up empty are removed.
inline bool skip_default_fields(int flags) { return (flags & 3) == kCompareDefaults; }

// The member `name` of a group setting, as config_setting_lookup finds it (null when there is
// none). libconfig's own search compares names character by character against its path
// separators, two strchr calls per character and member; reading a large project spent a third
// of its record time there. Setting names are identifiers (libconfig's grammar), so a plain
// comparison finds the same member; a name with a path separator goes to libconfig.
config_setting_t* find_member(const config_setting_t* setting, const char* name);
// Removes and frees `member` of `parent` (found by address, from the end: no name search). False
// when it is not a member of `parent`.
bool remove_setting(config_setting_t* parent, const config_setting_t* member);
// The string member `name` into *out, exactly as config_setting_lookup_string reads it.
bool lookup_member_string(config_setting_t* setting, const char* name, const char** out);

bool lookup_i32(config_setting_t* setting, const char* name, int32_t* out, bool required);
bool lookup_i64(config_setting_t* setting, const char* name, int64_t* out, bool required);
bool lookup_bool(config_setting_t* setting, const char* name, bool* out, bool required);
// A float literal only (no integer literals); outside the range of a 32-bit float it is refused
// with a warning and `out` keeps its value.
bool lookup_r32(config_setting_t* setting, const char* name, float* out, bool required);
bool lookup_string(config_setting_t* setting, const char* name, std::string* out, bool required);
bool lookup_vec2i(config_setting_t* setting, const char* name, Vec2i* out, bool required);
bool lookup_vec4i(config_setting_t* setting, const char* name, Vec4i* out, bool required);
bool lookup_vec2(config_setting_t* setting, const char* name, Vec2* out, bool required);
bool lookup_vec3(config_setting_t* setting, const char* name, Vec3* out, bool required);
bool lookup_vec4(config_setting_t* setting, const char* name, Vec4* out, bool required);
bool lookup_euler_deg(config_setting_t* setting, const char* name, Vec3* out, bool required);
bool lookup_euler_rad(config_setting_t* setting, const char* name, Vec3* out, bool required);
bool lookup_quat(config_setting_t* setting, const char* name, Quat* out, bool required);
// 3 floats: Euler angles in degrees; 4 floats: quaternion w, x, y, z. Stored only when complete.
bool lookup_rotation(config_setting_t* setting, const char* name, Rotation* out, bool required);
bool lookup_uuid(config_setting_t* setting, const char* name, Uuid* out, bool required);
// An array of exactly `count` floats; `type_word` names the type in the messages ("Vec3").
bool lookup_vector_helper(config_setting_t* setting, const char* name, float* out, const char* type_word,
                          int32_t count, bool required);

bool save_i32(config_setting_t* setting, const char* name, int32_t value, int32_t default_value, int flags);
bool save_i64(config_setting_t* setting, const char* name, int64_t value, int64_t default_value, int flags);
bool save_bool(config_setting_t* setting, const char* name, bool value, bool default_value, int flags);
// An infinite or NaN value is replaced by the default before the skip test: never written.
bool save_r32(config_setting_t* setting, const char* name, float value, float default_value, int flags);
bool save_string(config_setting_t* setting, const char* name, const std::string& value,
                 const std::string& default_value, int flags);
bool save_vec2i(config_setting_t* setting, const char* name, Vec2i value, Vec2i default_value, int flags);
bool save_vec4i(config_setting_t* setting, const char* name, Vec4i value, Vec4i default_value, int flags);
// Float vectors, quaternions and rotations write a non-finite component as the default's.
bool save_vec2(config_setting_t* setting, const char* name, Vec2 value, Vec2 default_value, int flags);
bool save_vec3(config_setting_t* setting, const char* name, Vec3 value, Vec3 default_value, int flags);
bool save_vec4(config_setting_t* setting, const char* name, Vec4 value, Vec4 default_value, int flags);
bool save_euler_deg(config_setting_t* setting, const char* name, Vec3 value, Vec3 default_value, int flags);
bool save_euler_rad(config_setting_t* setting, const char* name, Vec3 value, Vec3 default_value, int flags);
bool save_quat(config_setting_t* setting, const char* name, Quat value, Quat default_value, int flags);
// Radians are written as degrees (3 floats), degrees as they are, quaternions as w, x, y, z.
bool save_rotation(config_setting_t* setting, const char* name, const Rotation& value,
                   const Rotation& default_value, int flags);
bool save_uuid(config_setting_t* setting, const char* name, const Uuid& value, const Uuid& default_value,
               int flags);
// Writes `count` floats as an array (the caller has made the skip test).
bool save_vector_helper(config_setting_t* setting, const char* name, const float* values, const char* type_word,
                        int32_t count);

// Equality of the skip test (after the non-finite replacement of the writers).
bool settings_equal_r32(float value, float default_value);
bool settings_equal_floats(const float* value, const float* default_value, int32_t count);
bool settings_equal_quat(const Quat& value, const Quat& default_value);
// Same kind and values within 1.1920929e-4, other kinds compared as quaternions; a rotation of
// no valid kind equals nothing.
bool settings_equal_rotation(const Rotation& value, const Rotation& default_value);

// Vectors of values: read from an array or a list (every element with `required`), written as an
// array (a list for Uuids and the compound types), every element always; an empty vector is left
// out when defaults are skipped.
bool lookup_vector_i32(config_setting_t* setting, const char* name, std::vector<int32_t>* out, bool required);
bool lookup_vector_i64(config_setting_t* setting, const char* name, std::vector<int64_t>* out, bool required);
bool lookup_vector_r32(config_setting_t* setting, const char* name, std::vector<float>* out, bool required);
bool lookup_vector_string(config_setting_t* setting, const char* name, std::vector<std::string>* out,
                          bool required);
bool lookup_vector_vec2i(config_setting_t* setting, const char* name, std::vector<Vec2i>* out, bool required);
bool lookup_vector_vec4i(config_setting_t* setting, const char* name, std::vector<Vec4i>* out, bool required);
bool lookup_vector_vec2(config_setting_t* setting, const char* name, std::vector<Vec2>* out, bool required);
bool lookup_vector_vec3(config_setting_t* setting, const char* name, std::vector<Vec3>* out, bool required);
bool lookup_vector_vec4(config_setting_t* setting, const char* name, std::vector<Vec4>* out, bool required);
bool lookup_vector_quat(config_setting_t* setting, const char* name, std::vector<Quat>* out, bool required);
bool lookup_vector_rotation(config_setting_t* setting, const char* name, std::vector<Rotation>* out,
                            bool required);
bool lookup_vector_uuid(config_setting_t* setting, const char* name, std::vector<Uuid>* out, bool required);
bool save_vector_i32(config_setting_t* setting, const char* name, const std::vector<int32_t>* value, int flags);
bool save_vector_i64(config_setting_t* setting, const char* name, const std::vector<int64_t>* value, int flags);
bool save_vector_r32(config_setting_t* setting, const char* name, const std::vector<float>* value, int flags);
bool save_vector_string(config_setting_t* setting, const char* name, const std::vector<std::string>* value,
                        int flags);
bool save_vector_vec2i(config_setting_t* setting, const char* name, const std::vector<Vec2i>* value, int flags);
bool save_vector_vec4i(config_setting_t* setting, const char* name, const std::vector<Vec4i>* value, int flags);
bool save_vector_vec2(config_setting_t* setting, const char* name, const std::vector<Vec2>* value, int flags);
bool save_vector_vec3(config_setting_t* setting, const char* name, const std::vector<Vec3>* value, int flags);
bool save_vector_vec4(config_setting_t* setting, const char* name, const std::vector<Vec4>* value, int flags);
bool save_vector_quat(config_setting_t* setting, const char* name, const std::vector<Quat>* value, int flags);
bool save_vector_rotation(config_setting_t* setting, const char* name, const std::vector<Rotation>* value,
                          int flags);
bool save_vector_uuid(config_setting_t* setting, const char* name, const std::vector<Uuid>* value, int flags);

// Options: an array of no element (nothing) or one (the value). A missing member leaves the
// option as it was; an element of the wrong type gives a held zero value (with the reader's
// warning). Written unless it equals the default option and defaults are skipped.
bool lookup_option_i32(config_setting_t* setting, const char* name, Option<int32_t>* out, bool required);
bool lookup_option_r32(config_setting_t* setting, const char* name, Option<float>* out, bool required);
bool lookup_option_bool(config_setting_t* setting, const char* name, Option<bool>* out, bool required);
bool lookup_option_string(config_setting_t* setting, const char* name, Option<std::string>* out, bool required);
bool lookup_option_uuid(config_setting_t* setting, const char* name, Option<Uuid>* out, bool required);
bool save_option_i32(config_setting_t* setting, const char* name, const Option<int32_t>* value,
                     Option<int32_t> default_value, int flags);
bool save_option_r32(config_setting_t* setting, const char* name, const Option<float>* value,
                     Option<float> default_value, int flags);
bool save_option_bool(config_setting_t* setting, const char* name, const Option<bool>* value,
                      Option<bool> default_value, int flags);
bool save_option_string(config_setting_t* setting, const char* name, const Option<std::string>* value,
                        Option<std::string> default_value, int flags);
bool save_option_uuid(config_setting_t* setting, const char* name, const Option<Uuid>* value,
                      Option<Uuid> default_value, int flags);

}  // namespace Mirn::Config
