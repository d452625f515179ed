#pragma once
// Programs built from text that does not come with the program (a fragment stage downloaded by a
// user's request). Our own shaders go through the shader factory, which ends the process when
// one does not build; text from outside must never do that, so a failed compile or link here
// logs the compiler's report and gives an invalid shader instead. The outside text is compiled
// as it is, after our "#version" line: it never goes through our shader preprocessor, so it can
// include no file.
//
// shader_texts_from: any thread (embedded sources only). build_shader_from_text: render thread
// only (GL objects).

#include <string>

#include "graphics/shader/shader.h"

namespace Mirn {

// The two stages exactly as they are compiled: a probe in another process compiles the same.
struct ShaderTexts {
    std::string vertex;
    std::string fragment;
};

// The vertex stage is the embedded "<vertName>.vert" with its includes; the fragment stage is
// "#version 450", then `fragText` as given.
ShaderTexts shader_texts_from(const std::string& vertName, const std::string& fragText);

// Invalid (Shader::valid() false) when either stage or the link fails.
Shader build_shader_from_text(const ShaderTexts& texts, const char* what);

}  // namespace Mirn
