/*
 * Puts together a vertex and a fragment source, then compiles and links them into a program owned
 * by a shader handle. shader_texts_from only builds strings; the GL work starts in the handle's
 * constructor. A failed build is logged under the caller's label and remembered in the handle's ok
 * flag, which build_shader_from_text turns into an invalid Shader.
 */
#include "modules/video_capture/shader_from_text.h"

#include <memory>
#include <vector>

#include "graphics/gl/shd.h"
#include "graphics/shader/shader_handle.h"
#include "graphics/shader/shader_preprocessor.h"
#include "utils/log.h"

namespace Mirn {
namespace {

class TextShaderHandle final : public ShaderHandleBase {
public:
    TextShaderHandle(const ShaderTexts& texts, const char* what) : vert_(ShaderType::Vertex), frag_(ShaderType::Fragment) {
        vert_.source(texts.vertex.c_str());
        if (!vert_.compile()) {
            vert_.printError(what);
            return;
        }
        frag_.source(texts.fragment.c_str());
        if (!frag_.compile()) {
            MIRN_LOG_ERROR("%s: the fragment program does not compile", what);
            frag_.printError(what);
            return;
        }
        program_.attach(vert_);
        program_.attach(frag_);
        if (!program_.link()) {
            MIRN_LOG_ERROR("%s: the program does not link", what);
            program_.printError();
            return;
        }
        // Reached only after both compiles and the link succeeded; each early return above leaves
        // ok_ false and the handle not marked as loaded.
        ok_ = true;
        markLoaded();
    }
    // Also runs after a failed build, because the constructor returns early instead of throwing.
    ~TextShaderHandle() override {
        vert_.destroy();
        frag_.destroy();
    }
    // Downloaded text has no file on disk to reload from.
    void reloadShader() override {}
    std::vector<std::string> sourcePaths() const override { return {}; }
    bool ok() const { return ok_; }

private:
    Shd vert_;
    Shd frag_;
    bool ok_ = false;
};

}  // namespace

ShaderTexts shader_texts_from(const std::string& vertName, const std::string& fragText) {
    ShaderTexts texts;
    std::string vertPath;
    std::vector<std::string> includes;
    // The path and the include list are outputs that go unused here, since a program built from
    // text is not reloaded from files.
    load_shader(vertName + ".vert", shader_header({}), vertPath, texts.vertex, includes);
    // GLSL allows only blank space and comments before the version line, so the header has to come
    // first and fragText must not bring a version line of its own.
    texts.fragment = shader_header({}) + fragText;
    return texts;
}

Shader build_shader_from_text(const ShaderTexts& texts, const char* what) {
    auto handle = std::make_shared<TextShaderHandle>(texts, what);
    if (!handle->ok()) return Shader();
    return Shader::fromHandle(std::move(handle));
}

}  // namespace Mirn
