#pragma once
// The program's embedded GLSL sources, resource files and built-in vertex tables.
//
// Boundary functions (mirn_rs::...): plain C-style look-ups by bare file name. A null argument
// or a name the table does not hold ends the process: the program asks only for names built
// into it. The load_embedded_* wrappers hand the engine's code a record.
// Any thread: the tables are immutable static data; returned pointers stay valid for ever.

#include <cstdint>

#include "utils/slice.h"

namespace mirn_rs::shaders {
void shader_source(const char* shader_name, const char** source_out, const char** full_path_out);
}  // namespace mirn_rs::shaders

namespace mirn_rs::resources {
const uint8_t* resource_data(const char* resource_name, int32_t* size);
// The SDL game-controller mapping text (NUL-terminated).
const char* game_controller_db();
}  // namespace mirn_rs::resources

namespace mirn_rs::models {
// The count stored in *size is in floats, not bytes.
const float* model_data(const char* model_name, int32_t* size);
}  // namespace mirn_rs::models

namespace Mirn {

struct EmbeddedShader {
    const char* source;     // GLSL text without a #version line
    const char* full_path;  // where the file was at build time (for reloads from disk)
};

EmbeddedShader load_embedded_shader(const char* name);
Slice<const uint8_t> load_embedded_resource(const char* name);
Slice<const float> load_embedded_model(const char* name);

// The same look-up for names that may be missing (a developer's edited #include line): false,
// and nothing written, when the table does not hold the name.
bool find_embedded_shader(const char* name, EmbeddedShader* out);

}  // namespace Mirn
