#include "mirn_resources/embedded_files.h"

#include <string>

#include "mirn_resources/tables.h"
#include "mirn_rs_utils/check.h"

namespace {

// A name the program was not built with: our own callers ask only for built-in names.
[[noreturn]] void missing(const char* kind, const char* name) {
    const std::string message = std::string("internal error: no embedded ") + kind + " named " + name;
    dump_core_and_abort(message.c_str());
}

}  // namespace

namespace mirn_rs::shaders {

void shader_source(const char* shader_name, const char** source_out, const char** full_path_out) {
    MIRN_RS_NOT_NULL(shader_name);
    MIRN_RS_NOT_NULL(source_out);
    MIRN_RS_NOT_NULL(full_path_out);
    const mirn_resources::ShaderEntry* entry = mirn_resources::get_shader(shader_name);
    if (!entry) missing("shader", shader_name);
    *source_out = entry->source;
    *full_path_out = entry->full_path;
}

}  // namespace mirn_rs::shaders

namespace mirn_rs::resources {

const uint8_t* resource_data(const char* resource_name, int32_t* size) {
    MIRN_RS_NOT_NULL(resource_name);
    MIRN_RS_NOT_NULL(size);
    const mirn_resources::ResourceEntry* entry = mirn_resources::get_resource(resource_name);
    if (!entry) missing("resource", resource_name);
    *size = entry->size;
    return entry->data;
}

const char* game_controller_db() {
    return mirn_resources::generated::kGameControllerDb;
}

}  // namespace mirn_rs::resources

namespace mirn_rs::models {

const float* model_data(const char* model_name, int32_t* size) {
    MIRN_RS_NOT_NULL(model_name);
    MIRN_RS_NOT_NULL(size);
    const mirn_resources::ModelEntry* entry = mirn_resources::get_model(model_name);
    if (!entry) missing("model", model_name);
    *size = entry->size;
    return entry->data;
}

}  // namespace mirn_rs::models

namespace Mirn {

EmbeddedShader load_embedded_shader(const char* name) {
    EmbeddedShader shader{};
    mirn_rs::shaders::shader_source(name, &shader.source, &shader.full_path);
    return shader;
}

bool find_embedded_shader(const char* name, EmbeddedShader* out) {
    const mirn_resources::ShaderEntry* entry = mirn_resources::get_shader(name ? name : "");
    if (!entry) return false;
    *out = {entry->source, entry->full_path};
    return true;
}

Slice<const uint8_t> load_embedded_resource(const char* name) {
    Slice<const uint8_t> slice;
    slice.data = mirn_rs::resources::resource_data(name, &slice.len);
    return slice;
}

Slice<const float> load_embedded_model(const char* name) {
    Slice<const float> slice;
    slice.data = mirn_rs::models::model_data(name, &slice.len);
    return slice;
}

}  // namespace Mirn
