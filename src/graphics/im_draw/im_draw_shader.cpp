/*
 * Compiles a plug-in's fragment code into a GL program by inserting it at the marker of an
 * embedded template and pairing it with the embedded vertex template. The two stages are compiled,
 * then linked, and the uniform locations are looked up once for later draws. A failure at one of
 * these steps prints its cause and returns the empty handle; the half-built Impl goes with its
 * shared pointer, and its destructor destroys the GL objects.
 */
#include "graphics/im_draw/im_draw_shader.h"

#include <string>

#include "graphics/im_draw/detail/im_draw_shader_impl.h"
#include "graphics/shader/shader_preprocessor.h"
#include "mirn_resources/embedded_files.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// GLSL wants the version directive ahead of everything but comments and white space, so it is put
// in front of both templates.
constexpr const char* kVersionLine = "#version 450\n";
constexpr const char* kCodeMarker = "%CODE%";

// Compiles one stage; on failure prints the numbered source and the driver's log.
bool compile_stage(Shd& shader, const std::string& text) {
    shader.source(text.c_str());
    if (shader.compile()) return true;
    print_shader_source(text);
    shader.printError("ImDraw custom shader compilation failed");
    return false;
}

}  // namespace

ImDrawShader::Impl::Impl()
    : vertexShader(ShaderType::Vertex), fragmentShader(ShaderType::Fragment), program(false) {}

ImDrawShader::Impl::~Impl() {
    program.destroy();
    fragmentShader.destroy();
    vertexShader.destroy();
}

ImDrawShader ImDrawShader::create(const char* code) {
    ImDrawShader result;
    auto impl = std::make_shared<Impl>();
    const std::string vertexText = std::string(kVersionLine) + load_embedded_shader("im_draw_template.vert").source;
    if (!compile_stage(impl->vertexShader, vertexText)) return result;
    // Only the template's first marker is replaced: a marker inside the plug-in's own code stays.
    const std::string fragmentText =
        std::string(kVersionLine) +
        replace_first(load_embedded_shader("im_draw_template.frag").source, kCodeMarker, code != nullptr ? code : "");
    if (!compile_stage(impl->fragmentShader, fragmentText)) return result;
    impl->program.attach(impl->vertexShader);
    impl->program.attach(impl->fragmentShader);
    if (!impl->program.link()) {
        impl->program.printError();
        return result;
    }
    ImDrawUniformLocations& loc = impl->locations;
    const Prg& prg = impl->program;
    loc.vp = prg.getLocation("vp");
    loc.m = prg.getLocation("m");
    loc.tex = prg.getLocation("tex");
    loc.useTex = prg.getLocation("use_tex");
    loc.backTex = prg.getLocation("back_tex");
    loc.useBackTex = prg.getLocation("use_back_tex");
    loc.tint = prg.getLocation("tint");
    loc.time = prg.getLocation("time");
    // Handed over last, so a valid handle holds a linked program with its locations filled in.
    result.impl_ = std::move(impl);
    return result;
}

}  // namespace Mirn
