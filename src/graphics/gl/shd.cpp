/*
 * Takes one shader stage through its steps: the constructor makes the GL object, source() hands
 * over the text, compile() reports success, and printError() tells why it failed. The info log
 * lives in the GL object, so printError() has to run before destroy().
 */
#include "graphics/gl/shd.h"

#include <glad/gl.h>

#include <string>

#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

GLenum get_shader_type_enum(ShaderType type) {
    switch (type) {
    case ShaderType::Fragment: return GL_FRAGMENT_SHADER;
    case ShaderType::Vertex: return GL_VERTEX_SHADER;
    case ShaderType::Compute: return GL_COMPUTE_SHADER;
    }
    dump_core_and_abort("Unknown shader type");
}

}  // namespace

Shd::Shd(ShaderType type) {
    const GLenum gl_type = get_shader_type_enum(type);
    id_ = glCreateShader(gl_type);
    if (id_ == 0) dump_core_and_abort("Unable to generate shader");
}

void Shd::source(const char* text) {
    glShaderSource(id_, 1, &text, nullptr);
}

bool Shd::compile() {
    glCompileShader(id_);
    GLint status = 0;
    glGetShaderiv(id_, GL_COMPILE_STATUS, &status);
    return status != 0;
}

void Shd::printError(const char* text) const {
    GLint length = 0;
    glGetShaderiv(id_, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating NUL, which the text keeps.
    std::string info(MIRN_CAST(uint64_t, length), '\0');
    // An object without a log reports length 0, and then there is nothing to fetch.
    if (!info.empty()) glGetShaderInfoLog(id_, length, nullptr, info.data());
    std::string message = text;
    message += '\n';
    // c_str() stops at the first NUL, which keeps the counted terminator out of the message.
    message += info.c_str();
    MIRN_LOG_ERROR("%s", message.c_str());
}

void Shd::destroy() {
    glDeleteShader(id_);
}

}  // namespace Mirn
