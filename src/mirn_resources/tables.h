#pragma once
// The generated tables of embedded files (written at build time by gen/embed_gen.cpp) and
// their look-ups. Every entry is static data of the process: never changes, never freed.
// Keys are bare file names ("copy.vert"), compared byte for byte over their whole length.
// Any thread; no locks.

#include <cstdint>
#include <string_view>

namespace mirn_resources {

struct ShaderEntry {
    const char* name;
    int32_t name_length;
    const char* source;     // GLSL text as the file holds it, NUL-terminated
    const char* full_path;  // canonical absolute path at build time, '/' separators
};

struct ResourceEntry {
    const char* name;
    int32_t name_length;
    const uint8_t* data;
    int32_t size;  // bytes
};

struct ModelEntry {
    const char* name;
    int32_t name_length;
    const float* data;
    int32_t size;  // floats, not bytes
};

// nullptr when the table holds no such name.
const ShaderEntry* get_shader(std::string_view name);
const ResourceEntry* get_resource(std::string_view name);
const ModelEntry* get_model(std::string_view name);

namespace generated {
extern const ShaderEntry kShaders[];
extern const int32_t kShaderCount;
extern const ResourceEntry kResources[];
extern const int32_t kResourceCount;
extern const ModelEntry kModels[];
extern const int32_t kModelCount;
extern const char kGameControllerDb[];
}  // namespace generated

}  // namespace mirn_resources
