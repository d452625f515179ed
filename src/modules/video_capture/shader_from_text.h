#pragma once
// Programs built from text that does not come with the program (a fragment stage downloaded by a
// user's request). Our own shaders go through the shader factory, which ends the process when
// one does not build; text from outside must never do that, so a failed compile or link here
// logs the compiler's report and gives an invalid shader instead.
//
// Render thread only (GL objects).

#include <string>

#include "graphics/shader/shader.h"

namespace Mirn {

// The vertex stage is the embedded "<vertName>.vert"; the fragment stage is "#version 450",
// then `fragText` as given. Invalid (Shader::valid() false) when either stage or the link fails.
Shader build_shader_from_text(const std::string& vertName, const std::string& fragText, const char* what);

}  // namespace Mirn
