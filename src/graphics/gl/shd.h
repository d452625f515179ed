#pragma once
// One GLSL stage object. Thin owner of the GL name: it never deletes on destruction, the owner
// calls destroy(). Needs a current OpenGL context (in practice the render thread's).

#include <cstdint>

namespace Mirn {

enum class ShaderType : int32_t { Fragment = 0, Vertex = 1, Compute = 2 };

class Shd {
public:
    // glCreateShader; a stage value other than the three kinds ends the program with
    // "Unknown shader type", a driver that gives no name with "Unable to generate shader".
    explicit Shd(ShaderType type);

    // The text must be NUL-terminated; it is handed over as one string without lengths.
    void source(const char* text);
    bool compile();
    // Logs "<text>\n<info log>" at error level. The caller prints the numbered source first.
    void printError(const char* text) const;
    void destroy();
    uint32_t id() const { return id_; }

private:
    uint32_t id_ = 0;
};

}  // namespace Mirn
