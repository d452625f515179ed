#pragma once
// Shader handles: one linked GL program and everything needed to build it again (source file
// names, the requester's define lines, the preprocessed source of each stage, the files they
// included). Built from the embedded shader table; a program that does not compile or link at
// construction ends the process (clean_exit), since our own shaders must build.
//
// reloadShader() rebuilds the program in place from the source files on disk (the paths the
// embedded table recorded at build time): it is the callback a file watcher calls when one of
// sourcePaths() or includes() changes. A failed rebuild keeps the previous program.
//
// Render thread only (the thread whose GL context is current); no locks. Held through
// std::shared_ptr by the shader factory and by Mirn::Shader objects.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/gl/prg.h"
#include "graphics/gl/shd.h"

namespace Mirn {

// Uniform names are looked up by the callers' C strings on every frame: the transparent hash
// finds a name without building a std::string (names past the small-string size would allocate).
struct UniformNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

class ShaderHandleBase {
public:
    ShaderHandleBase(const ShaderHandleBase&) = delete;
    ShaderHandleBase& operator=(const ShaderHandleBase&) = delete;
    virtual ~ShaderHandleBase();

    void use() const { program_.use(); }
    void unuse() const { program_.unuse(); }
    // -1 for a name the program lacks, with the warning "Unable to get uniform location: %s" the
    // first time the name is asked for since the program was built, by whichever Mirn::Shader on
    // it (each keeps its own values; a program's uniforms are its build's).
    int32_t getLocation(const char* name) const;
    // True once after each rebuild: uniform locations may have moved.
    bool consumeReloaded();
    // Counts rebuilds. Every Mirn::Shader on this handle compares it with the count it last saw,
    // so all of them (not only the first to bind) drop values set for the previous program.
    uint64_t generation() const { return generation_; }
    // glValidateProgram; a program that does not validate ends the process.
    void validate();
    std::vector<std::string> includes() const { return includes_; }

    // Rebuilds from disk at most once per 0.1 s (the watcher may report a burst of writes).
    virtual void reloadShader() = 0;
    // The stage sources a rebuild reads; with includes(), what a file watcher watches.
    virtual std::vector<std::string> sourcePaths() const = 0;

    void uniform1i(int32_t l, int32_t x) const { program_.uniform1i(l, x); }
    void uniform2i(int32_t l, int32_t x, int32_t y) const { program_.uniform2i(l, x, y); }
    void uniform3i(int32_t l, int32_t x, int32_t y, int32_t z) const { program_.uniform3i(l, x, y, z); }
    void uniform4i(int32_t l, int32_t x, int32_t y, int32_t z, int32_t w) const { program_.uniform4i(l, x, y, z, w); }
    void uniform1f(int32_t l, float x) const { program_.uniform1f(l, x); }
    void uniform2f(int32_t l, float x, float y) const { program_.uniform2f(l, x, y); }
    void uniform3f(int32_t l, float x, float y, float z) const { program_.uniform3f(l, x, y, z); }
    void uniform4f(int32_t l, float x, float y, float z, float w) const { program_.uniform4f(l, x, y, z, w); }
    void uniform1iv(int32_t l, const int32_t* v, int32_t n) const { program_.uniform1iv(l, v, n); }
    void uniform2iv(int32_t l, const int32_t* v, int32_t n) const { program_.uniform2iv(l, v, n); }
    void uniform3iv(int32_t l, const int32_t* v, int32_t n) const { program_.uniform3iv(l, v, n); }
    void uniform1fv(int32_t l, const float* v, int32_t n) const { program_.uniform1fv(l, v, n); }
    void uniform2fv(int32_t l, const float* v, int32_t n) const { program_.uniform2fv(l, v, n); }
    void uniform3fv(int32_t l, const float* v, int32_t n) const { program_.uniform3fv(l, v, n); }
    void uniform4fv(int32_t l, const float* v, int32_t n) const { program_.uniform4fv(l, v, n); }
    void uniformMatrix2fv(int32_t l, const float* v, int32_t n) const { program_.uniformMatrix2fv(l, v, n); }
    void uniformMatrix3fv(int32_t l, const float* v, int32_t n) const { program_.uniformMatrix3fv(l, v, n); }
    void uniformMatrix4fv(int32_t l, const float* v, int32_t n) const { program_.uniformMatrix4fv(l, v, n); }

protected:
    ShaderHandleBase();
    // True when a rebuild is due: the last build lies at least 0.1 s back.
    bool reloadDue() const;
    void markLoaded();

    Prg program_;
    // Every name asked for since the last build, with its location (-1: warned about once).
    mutable std::unordered_map<std::string, int32_t, UniformNameHash, std::equal_to<>> locations_;
    bool reloaded_ = false;
    uint64_t generation_ = 0;
    std::vector<std::string> includes_;
    double lastLoadTime_ = 0.0;  // seconds of the monotonic clock
};

// A program of one compute stage, from "<name>.comp".
class ShaderHandleCompute final : public ShaderHandleBase {
public:
    ShaderHandleCompute(const std::string& fileName, std::vector<std::string> defines);
    ~ShaderHandleCompute() override;

    const std::string& path() const { return sourcePath_; }
    void reloadShader() override;
    std::vector<std::string> sourcePaths() const override { return {sourcePath_}; }
    // Points later rebuilds at another file (a checkout on another machine, a test's copy).
    void setSourcePath(std::string path) { sourcePath_ = std::move(path); }
    const std::string& currentSource() const { return source_; }

private:
    Shd stage_;
    std::string sourcePath_;
    std::string source_;
    std::vector<std::string> defines_;
};

// A program of a vertex and a fragment stage, from "<vert>.vert" and "<frag>.frag". The fragment
// stage takes the fragment define lines when there are any, else the vertex define lines.
class ShaderHandleVertFrag final : public ShaderHandleBase {
public:
    ShaderHandleVertFrag(const std::string& vertFileName, const std::string& fragFileName,
                         std::vector<std::string> vertDefines, std::vector<std::string> fragDefines);
    ~ShaderHandleVertFrag() override;

    const std::string& vertPath() const { return vertPath_; }
    const std::string& fragPath() const { return fragPath_; }
    void reloadShader() override;
    std::vector<std::string> sourcePaths() const override { return {vertPath_, fragPath_}; }
    void setSourcePaths(std::string vertPath, std::string fragPath) {
        vertPath_ = std::move(vertPath);
        fragPath_ = std::move(fragPath);
    }
    const std::string& currentVertSource() const { return vertSource_; }
    const std::string& currentFragSource() const { return fragSource_; }

private:
    std::string fragHeader() const;

    Shd vert_;
    Shd frag_;
    std::string vertPath_, vertSource_;
    std::string fragPath_, fragSource_;
    std::vector<std::string> vertDefines_, fragDefines_;
};

// "#version 450\n" followed by each define line and "\n".
std::string shader_header(const std::vector<std::string>& defines);

// One stage's source from the embedded table: header + text, preprocessed (embedded mode),
// and the table's full path. A name the table does not hold ends the process.
void load_shader(const std::string& fileName, const std::string& header, std::string& sourcePath,
                 std::string& source, std::vector<std::string>& includes);

}  // namespace Mirn
