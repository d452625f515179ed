/*
 * Scans the chosen generated array from front to back and hands back a pointer into it, one
 * template serving shaders, resources and models alike.
 */
#include "mirn_resources/tables.h"

#include <cstring>

namespace mirn_resources {

namespace {

// Length first, then the bytes: most keys are told apart without touching their text.
template <typename Entry>
const Entry* find(const Entry* entries, int32_t count, std::string_view name) {
    // With duplicate keys the earliest entry wins.
    for (int32_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        // Testing the length first also keeps memcmp inside both texts, and lets name lack a
        // terminating NUL.
        if (static_cast<size_t>(e.name_length) == name.size() && std::memcmp(e.name, name.data(), name.size()) == 0)
            return &e;
    }
    return nullptr;
}

}  // namespace

const ShaderEntry* get_shader(std::string_view name) {
    return find(generated::kShaders, generated::kShaderCount, name);
}

const ResourceEntry* get_resource(std::string_view name) {
    return find(generated::kResources, generated::kResourceCount, name);
}

const ModelEntry* get_model(std::string_view name) {
    return find(generated::kModels, generated::kModelCount, name);
}

}  // namespace mirn_resources
