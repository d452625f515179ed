#pragma once
// The engine service from which all code obtains shaders. Each distinct program (source names
// and define lines) is compiled once, at its first request, and kept for the life of the
// service; every request returns a new Mirn::Shader around the cached handle, so requesters
// share programs but not uniform values. A source that does not build ends the process, so a
// request either returns a valid shader or does not return.
//
// Render thread only; the cache has no lock.

#include <memory>
#include <string>
#include <vector>

#include "graphics/shader/shader.h"

namespace Mirn {

class ShaderFactory {
public:
    struct New {
        static ShaderFactory create();
    };
    static ShaderFactory create() { return New::create(); }

    ShaderFactory();
    ~ShaderFactory();
    ShaderFactory(ShaderFactory&&) noexcept;
    ShaderFactory& operator=(ShaderFactory&&) noexcept;
    bool valid() const { return impl_ != nullptr; }
    explicit operator bool() const { return valid(); }
    void destroy();

    using Defines = std::vector<std::string>;

    // "<name>.vert" and "<name>.frag".
    Shader instanceVertFrag(const std::string& name, const Defines& vertDefines = {}, const Defines& fragDefines = {});
    // "<vertName>.vert" and "<fragName>.frag".
    Shader createVertFrag(const std::string& vertName, const std::string& fragName, const Defines& vertDefines = {},
                          const Defines& fragDefines = {});
    // "<name>.comp".
    Shader instanceCompute(const std::string& name, const Defines& defines = {});
    // Later requests compile again; shaders obtained before keep their handles.
    void clear();

    // Every program built so far, e.g. for a file watcher to register sourcePaths() and
    // includes() of each with reloadShader() as the callback.
    std::vector<std::shared_ptr<ShaderHandleBase>> handles() const;
    // Number of programs in the cache.
    size_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The cache key of a vertex-fragment or compute request. Every part is length-prefixed, so
// two different requests never share a key however their texts concatenate.
std::string shader_vert_frag_key(const std::string& vertName, const std::string& fragName,
                                 const std::vector<std::string>& vertDefines,
                                 const std::vector<std::string>& fragDefines);
std::string shader_compute_key(const std::string& name, const std::vector<std::string>& defines);

}  // namespace Mirn
