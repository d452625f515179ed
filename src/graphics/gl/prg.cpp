/*
 * Wraps a GL program from creation to deletion. The order is attach for each stage, link, then use
 * before any uniform is set; printError gives the reason when link or validate returns false.
 * There is no destructor, so the program lives until destroy is called.
 */
#include "graphics/gl/prg.h"

#include <glad/gl.h>

#include <string>

#include "graphics/gl/shd.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

Prg::Prg(bool reportMissingUniforms) : reportMissingUniforms_(reportMissingUniforms) {
    id_ = glCreateProgram();
    if (id_ == 0) dump_core_and_abort("Unable to generate shader program");
}

void Prg::attach(const Shd& shader) {
    glAttachShader(id_, shader.id());
}

// Linking reports failure through the status, not a GL error, so the caller must look at the
// result.
bool Prg::link() {
    glLinkProgram(id_);
    GLint status = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &status);
    return status != 0;
}

// GL validates against its state at this moment, so the answer can change once textures or other
// bindings do.
bool Prg::validate() {
    glValidateProgram(id_);
    GLint status = 0;
    glGetProgramiv(id_, GL_VALIDATE_STATUS, &status);
    return status != 0;
}

void Prg::printError() const {
    GLint length = 0;
    glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating null and is 0 without a log; then the query
    // is skipped and an empty line is logged.
    std::string info(MIRN_CAST(uint64_t, length), '\0');
    if (!info.empty()) glGetProgramInfoLog(id_, length, nullptr, info.data());
    MIRN_LOG_ERROR("%s", info.c_str());
}

void Prg::use() const { glUseProgram(id_); }
// Clears whichever program is current, even if it is not this one.
void Prg::unuse() const { glUseProgram(0); }
void Prg::destroy() { glDeleteProgram(id_); }

int32_t Prg::getLocation(const char* name) const {
    const GLint location = glGetUniformLocation(id_, name);
    // A uniform the shader declares but does not use can be removed by the GLSL compiler, so a
    // warning need not mean a misspelt name.
    if (location < 0 && reportMissingUniforms_) MIRN_LOG_WARN("Unable to get uniform location: %s", name);
    return location;
}

void Prg::uniform1i(int32_t l, int32_t x) const { glUniform1i(l, x); }
void Prg::uniform2i(int32_t l, int32_t x, int32_t y) const { glUniform2i(l, x, y); }
void Prg::uniform3i(int32_t l, int32_t x, int32_t y, int32_t z) const { glUniform3i(l, x, y, z); }
void Prg::uniform4i(int32_t l, int32_t x, int32_t y, int32_t z, int32_t w) const { glUniform4i(l, x, y, z, w); }
void Prg::uniform1f(int32_t l, float x) const { glUniform1f(l, x); }
void Prg::uniform2f(int32_t l, float x, float y) const { glUniform2f(l, x, y); }
void Prg::uniform3f(int32_t l, float x, float y, float z) const { glUniform3f(l, x, y, z); }
void Prg::uniform4f(int32_t l, float x, float y, float z, float w) const { glUniform4f(l, x, y, z, w); }
// The array setters take the pointer before the count, the reverse of GL's order. The count is in
// elements: uniform3fv with n = 2 reads 6 floats.
void Prg::uniform1iv(int32_t l, const int32_t* v, int32_t n) const { glUniform1iv(l, n, v); }
void Prg::uniform2iv(int32_t l, const int32_t* v, int32_t n) const { glUniform2iv(l, n, v); }
void Prg::uniform3iv(int32_t l, const int32_t* v, int32_t n) const { glUniform3iv(l, n, v); }
void Prg::uniform1fv(int32_t l, const float* v, int32_t n) const { glUniform1fv(l, n, v); }
void Prg::uniform2fv(int32_t l, const float* v, int32_t n) const { glUniform2fv(l, n, v); }
void Prg::uniform3fv(int32_t l, const float* v, int32_t n) const { glUniform3fv(l, n, v); }
void Prg::uniform4fv(int32_t l, const float* v, int32_t n) const { glUniform4fv(l, n, v); }
void Prg::uniformMatrix2fv(int32_t l, const float* v, int32_t n) const { glUniformMatrix2fv(l, n, GL_FALSE, v); }
void Prg::uniformMatrix3fv(int32_t l, const float* v, int32_t n) const { glUniformMatrix3fv(l, n, GL_FALSE, v); }
void Prg::uniformMatrix4fv(int32_t l, const float* v, int32_t n) const { glUniformMatrix4fv(l, n, GL_FALSE, v); }

}  // namespace Mirn
