// Vectors and options of value types: their element descriptors (shared by every generated
// schema) and the named readers and writers of config/config_utils.h.

#include "config/settings_engine.h"

namespace Mirn::Config {

using reflection::FieldType;
using reflection::TypeInfo;

namespace detail {

// Builds one constant descriptor per element type, which lets the engine handle a std::vector it
// knows only as void*. The size is that of one element, the step the engine takes from one to the
// next. The initializers are positional and must follow the member order of TypeInfo. None of the
// codes used below is Struct or Enum, so the engine has no record or enum table to follow here.
// constinit makes the compiler reject a descriptor that would need code to run at startup.
#define MIRN_VECTOR_TYPE_INFO(suffix, code, type, text)                                                         \
    constinit const TypeInfo kVectorOf_##suffix = {                                                             \
        FieldType::code,  sizeof(type), &vector_data<std::vector<type>>,      &vector_count<std::vector<type>>, \
        nullptr,          nullptr,      nullptr,                              nullptr,                          \
        nullptr,          nullptr,      &kVectorOps<std::vector<type>>,       "std::vector<" text ">"};
// The size here is that of the held value, not of the whole Option. The engine treats an option as
// a container of zero or one element: the count tells whether a value is held, and the data
// pointer leads to it.
#define MIRN_OPTION_TYPE_INFO(suffix, code, type, text)                                               \
    constinit const TypeInfo kOptionOf_##suffix = {                                                   \
        FieldType::code,  sizeof(type), &option_data<Option<type>>,    &option_count<Option<type>>,  \
        nullptr,          nullptr,      nullptr,                       nullptr,                      \
        nullptr,          nullptr,      &kOptionOps<Option<type>>,     "Mirn::Option<" text ">"};

// vec3, euler_deg and euler_rad share the C++ type Vec3, so only the FieldType code decides which
// reader and writer the engine picks. A wrong code would still compile. Bool stands among the
// options only: std::vector<bool> packs its values into bits and has no element addresses to step
// through.
MIRN_VECTOR_TYPE_INFO(i32, Int, int32_t, "i32")
MIRN_VECTOR_TYPE_INFO(i64, Long, int64_t, "i64")
MIRN_VECTOR_TYPE_INFO(r32, Float, float, "r32")
MIRN_VECTOR_TYPE_INFO(string, String, std::string, "std::string")
MIRN_VECTOR_TYPE_INFO(vec2i, Vec2i, Vec2i, "Vec2i")
MIRN_VECTOR_TYPE_INFO(vec4i, Vec4i, Vec4i, "Vec4i")
MIRN_VECTOR_TYPE_INFO(vec2, Vec2, Vec2, "Vec2")
MIRN_VECTOR_TYPE_INFO(vec3, Vec3, Vec3, "Vec3")
MIRN_VECTOR_TYPE_INFO(vec4, Vec4, Vec4, "Vec4")
MIRN_VECTOR_TYPE_INFO(euler_deg, EulerDeg, Vec3, "EulerDeg")
MIRN_VECTOR_TYPE_INFO(euler_rad, EulerRad, Vec3, "EulerRad")
MIRN_VECTOR_TYPE_INFO(quat, Quat, Quat, "Quat")
MIRN_VECTOR_TYPE_INFO(rotation, Rotation, Rotation, "Rotation")
MIRN_VECTOR_TYPE_INFO(uuid, Uuid, Uuid, "Uuid")

MIRN_OPTION_TYPE_INFO(i32, Int, int32_t, "i32")
MIRN_OPTION_TYPE_INFO(i64, Long, int64_t, "i64")
MIRN_OPTION_TYPE_INFO(r32, Float, float, "r32")
MIRN_OPTION_TYPE_INFO(bool, Bool, bool, "bool")
MIRN_OPTION_TYPE_INFO(string, String, std::string, "std::string")
MIRN_OPTION_TYPE_INFO(vec2i, Vec2i, Vec2i, "Vec2i")
MIRN_OPTION_TYPE_INFO(vec4i, Vec4i, Vec4i, "Vec4i")
MIRN_OPTION_TYPE_INFO(vec2, Vec2, Vec2, "Vec2")
MIRN_OPTION_TYPE_INFO(vec3, Vec3, Vec3, "Vec3")
MIRN_OPTION_TYPE_INFO(vec4, Vec4, Vec4, "Vec4")
MIRN_OPTION_TYPE_INFO(euler_deg, EulerDeg, Vec3, "EulerDeg")
MIRN_OPTION_TYPE_INFO(euler_rad, EulerRad, Vec3, "EulerRad")
MIRN_OPTION_TYPE_INFO(quat, Quat, Quat, "Quat")
MIRN_OPTION_TYPE_INFO(rotation, Rotation, Rotation, "Rotation")
MIRN_OPTION_TYPE_INFO(uuid, Uuid, Uuid, "Uuid")

#undef MIRN_VECTOR_TYPE_INFO
#undef MIRN_OPTION_TYPE_INFO

}  // namespace detail

// The typed pointer turns into void* on its way into the engine, so the compiler cannot check it
// against the descriptor. These signatures are the last place where the element type is checked,
// and a suffix must be paired with the same C++ type as in its descriptor.
#define MIRN_VECTOR_FUNCTIONS(suffix, type)                                                                     \
    bool lookup_vector_##suffix(config_setting_t* setting, const char* name, std::vector<type>* out,           \
                                bool required) {                                                               \
        return detail::lookup_vector(setting, name, out, required, detail::kVectorOf_##suffix);                \
    }                                                                                                           \
    bool save_vector_##suffix(config_setting_t* setting, const char* name, const std::vector<type>* value,     \
                              int flags) {                                                                     \
        return detail::save_vector(setting, name, value, flags, detail::kVectorOf_##suffix);                   \
    }
// The default is taken by value and passed on as the address of the parameter, which is valid only
// until the call returns. The engine compares with it during the call and keeps no pointer to it.
#define MIRN_OPTION_FUNCTIONS(suffix, type)                                                                     \
    bool lookup_option_##suffix(config_setting_t* setting, const char* name, Option<type>* out, bool required) { \
        return detail::lookup_option(setting, name, out, required, detail::kOptionOf_##suffix);                \
    }                                                                                                           \
    bool save_option_##suffix(config_setting_t* setting, const char* name, const Option<type>* value,          \
                              Option<type> default_value, int flags) {                                         \
        return detail::save_option(setting, name, value, &default_value, flags, detail::kOptionOf_##suffix);   \
    }

// Fewer types are listed here than have descriptors. The Euler vectors, for example, have no named
// functions in this list, yet their descriptors serve schema fields. A type added here needs its
// descriptor above, as the macro pastes the suffix into that name.
MIRN_VECTOR_FUNCTIONS(i32, int32_t)
MIRN_VECTOR_FUNCTIONS(i64, int64_t)
MIRN_VECTOR_FUNCTIONS(r32, float)
MIRN_VECTOR_FUNCTIONS(string, std::string)
MIRN_VECTOR_FUNCTIONS(vec2i, Vec2i)
MIRN_VECTOR_FUNCTIONS(vec4i, Vec4i)
MIRN_VECTOR_FUNCTIONS(vec2, Vec2)
MIRN_VECTOR_FUNCTIONS(vec3, Vec3)
MIRN_VECTOR_FUNCTIONS(vec4, Vec4)
MIRN_VECTOR_FUNCTIONS(quat, Quat)
MIRN_VECTOR_FUNCTIONS(rotation, Rotation)
MIRN_VECTOR_FUNCTIONS(uuid, Uuid)

MIRN_OPTION_FUNCTIONS(i32, int32_t)
MIRN_OPTION_FUNCTIONS(r32, float)
MIRN_OPTION_FUNCTIONS(bool, bool)
MIRN_OPTION_FUNCTIONS(string, std::string)
MIRN_OPTION_FUNCTIONS(uuid, Uuid)

#undef MIRN_VECTOR_FUNCTIONS
#undef MIRN_OPTION_FUNCTIONS

}  // namespace Mirn::Config
