#pragma once
// A GL program linked from stage objects, with uniform setters by location. Thin owner of the
// GL name: destroy() deletes it. Uniform setters act on the program in use (glUniform*), so
// use() comes first. Array setters take a pointer and an element count (an element being one
// value, pair, triple, quadruple or matrix). Needs a current OpenGL context.

#include <cstdint>

namespace Mirn {

class Shd;

class Prg {
public:
    // glCreateProgram; no name ends the program with "Unable to generate shader program".
    // reportMissingUniforms: getLocation logs names the program does not have.
    explicit Prg(bool reportMissingUniforms);

    void attach(const Shd& shader);
    bool link();
    bool validate();
    void printError() const;
    void use() const;
    void unuse() const;
    void destroy();
    uint32_t id() const { return id_; }

    // -1 for a name the program has no active uniform of (OpenGL ignores uniforms at -1).
    int32_t getLocation(const char* name) const;

    void uniform1i(int32_t location, int32_t x) const;
    void uniform2i(int32_t location, int32_t x, int32_t y) const;
    void uniform3i(int32_t location, int32_t x, int32_t y, int32_t z) const;
    void uniform4i(int32_t location, int32_t x, int32_t y, int32_t z, int32_t w) const;
    void uniform1f(int32_t location, float x) const;
    void uniform2f(int32_t location, float x, float y) const;
    void uniform3f(int32_t location, float x, float y, float z) const;
    void uniform4f(int32_t location, float x, float y, float z, float w) const;
    void uniform1iv(int32_t location, const int32_t* values, int32_t count) const;
    void uniform2iv(int32_t location, const int32_t* values, int32_t count) const;
    void uniform3iv(int32_t location, const int32_t* values, int32_t count) const;
    void uniform1fv(int32_t location, const float* values, int32_t count) const;
    void uniform2fv(int32_t location, const float* values, int32_t count) const;
    void uniform3fv(int32_t location, const float* values, int32_t count) const;
    void uniform4fv(int32_t location, const float* values, int32_t count) const;
    // Column-major matrices as stored; never transposed.
    void uniformMatrix2fv(int32_t location, const float* values, int32_t count) const;
    void uniformMatrix3fv(int32_t location, const float* values, int32_t count) const;
    void uniformMatrix4fv(int32_t location, const float* values, int32_t count) const;

private:
    uint32_t id_ = 0;
    bool reportMissingUniforms_ = false;
};

}  // namespace Mirn
