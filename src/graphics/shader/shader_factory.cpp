/*
 * Turns a request (source names plus define lines) into a text key and looks it up in one map of
 * shared handles. On a miss the handle is built on the spot, which loads, compiles and links its
 * stages. The map lives in Impl, which create() allocates, so a default-constructed or destroyed
 * factory must not be asked for shaders.
 */
#include "graphics/shader/shader_factory.h"

#include <unordered_map>

#include "graphics/shader/shader_handle.h"

namespace Mirn {

namespace {

// Writes the length before the text: the parts "ab", "c" give "2:ab1:c", while "a", "bc" give
// "1:a2:bc".
void append_part(std::string& key, const std::string& part) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

// The leading count marks where one list ends and the next begins: {"X"} then {} gives "1[1:X0[",
// while {} then {"X"} gives "0[1[1:X".
void append_list(std::string& key, const std::vector<std::string>& parts) {
    key += std::to_string(parts.size());
    key += '[';
    for (const std::string& part : parts) append_part(key, part);
}

}  // namespace

std::string shader_vert_frag_key(const std::string& vertName, const std::string& fragName,
                                 const std::vector<std::string>& vertDefines,
                                 const std::vector<std::string>& fragDefines) {
    std::string key;
    append_list(key, vertDefines);
    append_list(key, fragDefines);
    append_part(key, vertName);
    append_part(key, fragName);
    key += "VertFrag";
    return key;
}

std::string shader_compute_key(const std::string& name, const std::vector<std::string>& defines) {
    std::string key;
    append_list(key, defines);
    append_part(key, name);
    key += "Compute";
    return key;
}

struct ShaderFactory::Impl {
    std::unordered_map<std::string, std::shared_ptr<ShaderHandleBase>> cache;
};

ShaderFactory ShaderFactory::New::create() {
    ShaderFactory factory;
    factory.impl_ = std::make_unique<Impl>();
    return factory;
}

ShaderFactory::ShaderFactory() = default;
ShaderFactory::~ShaderFactory() = default;
ShaderFactory::ShaderFactory(ShaderFactory&&) noexcept = default;
ShaderFactory& ShaderFactory::operator=(ShaderFactory&&) noexcept = default;

void ShaderFactory::destroy() { impl_.reset(); }

Shader ShaderFactory::instanceVertFrag(const std::string& name, const Defines& vertDefines,
                                       const Defines& fragDefines) {
    return createVertFrag(name, name, vertDefines, fragDefines);
}

Shader ShaderFactory::createVertFrag(const std::string& vertName, const std::string& fragName,
                                     const Defines& vertDefines, const Defines& fragDefines) {
    // On a miss operator[] inserts a null pointer, and the reference lets the new handle fill that
    // entry without a second lookup.
    std::shared_ptr<ShaderHandleBase>& handle =
        impl_->cache[shader_vert_frag_key(vertName, fragName, vertDefines, fragDefines)];
    if (!handle)
        handle = std::make_shared<ShaderHandleVertFrag>(vertName + ".vert", fragName + ".frag", vertDefines, fragDefines);
    return Shader::fromHandle(handle);
}

Shader ShaderFactory::instanceCompute(const std::string& name, const Defines& defines) {
    std::shared_ptr<ShaderHandleBase>& handle = impl_->cache[shader_compute_key(name, defines)];
    if (!handle) handle = std::make_shared<ShaderHandleCompute>(name + ".comp", defines);
    return Shader::fromHandle(handle);
}

// Drops the map's share of the handles; one still held by a Shader lives on but no longer appears
// in handles().
void ShaderFactory::clear() { impl_->cache.clear(); }

std::vector<std::shared_ptr<ShaderHandleBase>> ShaderFactory::handles() const {
    std::vector<std::shared_ptr<ShaderHandleBase>> out;
    for (const auto& [key, handle] : impl_->cache) out.push_back(handle);
    return out;
}

size_t ShaderFactory::size() const { return impl_->cache.size(); }

}  // namespace Mirn
