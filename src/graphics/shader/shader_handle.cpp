/*
 * Builds programs from the embedded sources at construction and again from disk in reloadShader().
 * Both paths put the define header in front of the text, preprocess it, compile the stages and
 * link. The stored sources change only after a successful link, so they remain a set that is known
 * to build and can be returned to. A rebuild reuses the same program and stage objects, and
 * markLoaded() then lets users of the handle see that locations and values are stale.
 */
#include "graphics/shader/shader_handle.h"

#include <filesystem>

#include "graphics/shader/shader_preprocessor.h"
#include "mirn_resources/embedded_files.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {

namespace {

constexpr double kMinReloadInterval = 0.1;  // seconds between two rebuilds

// "Reloaded: copy" for ".../src/shaders/copy.vert".
void log_reloaded(const std::string& path) {
    MIRN_LOG_INFO("Reloaded: %s", std::filesystem::path(path).stem().string().c_str());
}

// Hands the new source to the stage and compiles it; on failure prints the numbered new
// source and the log under the path, and compiles the current source again.
bool compile_or_restore(Shd& stage, const std::string& fresh, const std::string& current, const std::string& path) {
    // The stage object stays attached to its program, so the text compiled last is what the next
    // link takes. False means the fresh text was refused, even though the old one was put back.
    stage.source(fresh.c_str());
    if (stage.compile()) return true;
    print_shader_source(fresh);
    stage.printError(path.c_str());
    stage.source(current.c_str());
    stage.compile();
    return false;
}

// A built-in source that does not compile ends the process after its numbered text and log.
void compile_or_exit(Shd& stage, const std::string& source, const std::string& fileName, const char* message) {
    stage.source(source.c_str());
    if (stage.compile()) return;
    print_shader_source(source);
    stage.printError(fileName.c_str());
    clean_exit(message, 1);
}

}  // namespace

std::string shader_header(const std::vector<std::string>& defines) {
    // GLSL wants #version ahead of other code, so the define lines follow it: {"#define N 4"}
    // gives "#version 450\n#define N 4\n".
    std::string header = "#version 450\n";
    for (const std::string& line : defines) {
        header += line;
        header += '\n';
    }
    return header;
}

void load_shader(const std::string& fileName, const std::string& header, std::string& sourcePath,
                 std::string& source, std::vector<std::string>& includes) {
    const EmbeddedShader shader = load_embedded_shader(fileName.c_str());
    // Passing fileName puts this file at the bottom of the include stack, so a file that includes
    // itself is caught. Paths are added to includes without clearing it, which lets two stages
    // collect into one list.
    source = preprocess_shader(header + shader.source, includes, false, fileName.c_str());
    sourcePath = shader.full_path;
}

ShaderHandleBase::ShaderHandleBase() : program_(true) {}

ShaderHandleBase::~ShaderHandleBase() { program_.destroy(); }

int32_t ShaderHandleBase::getLocation(const char* name) const {
    if (auto found = locations_.find(std::string_view(name)); found != locations_.end()) return found->second;
    const int32_t location = program_.getLocation(name);
    locations_.emplace(name, location);
    return location;
}

bool ShaderHandleBase::consumeReloaded() {
    const bool reloaded = reloaded_;
    reloaded_ = false;
    return reloaded;
}

void ShaderHandleBase::validate() {
    if (program_.validate()) return;
    program_.printError();
    clean_exit("Shader failed validation", 1);
}

bool ShaderHandleBase::reloadDue() const { return lastLoadTime_ + kMinReloadInterval <= time_now_s(); }

// Needed after a failed rebuild too: the program has been linked again, and a successful link
// resets its uniforms to zero, so values uploaded before are gone either way.
void ShaderHandleBase::markLoaded() {
    locations_.clear();  // the rebuilt program's uniforms may lie elsewhere or be others
    reloaded_ = true;
    ++generation_;
    lastLoadTime_ = time_now_s();
}

ShaderHandleCompute::ShaderHandleCompute(const std::string& fileName, std::vector<std::string> defines)
    : stage_(ShaderType::Compute), defines_(std::move(defines)) {
    lastLoadTime_ = time_now_s();
    load_shader(fileName, shader_header(defines_), sourcePath_, source_, includes_);
    compile_or_exit(stage_, source_, fileName, "Shader compilation failed");
    // Attached once for the life of the handle; rebuilds compile new text into this same stage
    // object and link again.
    program_.attach(stage_);
    if (!program_.link()) {
        program_.printError();
        clean_exit("Shader linking failed", 1);
    }
}

ShaderHandleCompute::~ShaderHandleCompute() { stage_.destroy(); }

void ShaderHandleCompute::reloadShader() {
    if (!reloadDue()) return;
    const std::string header = shader_header(defines_);
    std::string text;
    // An unreadable file leaves the program, the include list and the load time as they were.
    if (!read_file_to_string(sourcePath_.c_str(), text)) {
        MIRN_LOG_ERROR("Error reading compute shader from %s", sourcePath_.c_str());
        return;
    }
    includes_.clear();
    const std::string fresh = preprocess_shader(header + text, includes_, true);
    const bool compiled = compile_or_restore(stage_, fresh, source_, sourcePath_);
    // Runs even when the fresh text did not compile, with the stage back on the old source;
    // source_ takes the fresh text only when both steps succeed.
    if (program_.link()) {
        if (compiled) {
            source_ = fresh;
            log_reloaded(sourcePath_);
        }
    } else {
        // source_ still holds the last text that linked, so compiling and linking it brings the
        // previous program back.
        program_.printError();
        stage_.source(source_.c_str());
        stage_.compile();
        program_.link();
    }
    markLoaded();
}

ShaderHandleVertFrag::ShaderHandleVertFrag(const std::string& vertFileName, const std::string& fragFileName,
                                           std::vector<std::string> vertDefines, std::vector<std::string> fragDefines)
    : vert_(ShaderType::Vertex),
      frag_(ShaderType::Fragment),
      vertDefines_(std::move(vertDefines)),
      fragDefines_(std::move(fragDefines)) {
    // The parameters were moved from in the initializer list, so the body reads the members.
    lastLoadTime_ = time_now_s();
    load_shader(vertFileName, shader_header(vertDefines_), vertPath_, vertSource_, includes_);
    compile_or_exit(vert_, vertSource_, vertFileName, "Vertex shader compilation failed");
    load_shader(fragFileName, fragHeader(), fragPath_, fragSource_, includes_);
    compile_or_exit(frag_, fragSource_, fragFileName, "Fragment shader compilation failed");
    program_.attach(vert_);
    program_.attach(frag_);
    if (!program_.link()) {
        print_shader_source(fragSource_);
        program_.printError();
        clean_exit("Shader linking failed", 1);
    }
}

ShaderHandleVertFrag::~ShaderHandleVertFrag() {
    vert_.destroy();
    frag_.destroy();
}

std::string ShaderHandleVertFrag::fragHeader() const {
    return shader_header(fragDefines_.empty() ? vertDefines_ : fragDefines_);
}

void ShaderHandleVertFrag::reloadShader() {
    if (!reloadDue()) return;
    std::string vertText, fragText;
    if (!read_file_to_string(vertPath_.c_str(), vertText)) {
        MIRN_LOG_ERROR("Error reading vertex shader from %s", vertPath_.c_str());
        return;
    }
    includes_.clear();
    const std::string vertFresh = preprocess_shader(shader_header(vertDefines_) + vertText, includes_, true);
    if (!read_file_to_string(fragPath_.c_str(), fragText)) {
        MIRN_LOG_ERROR("Error reading fragment shader from %s", fragPath_.c_str());
        return;
    }
    const std::string fragFresh = preprocess_shader(fragHeader() + fragText, includes_, true);
    // The stages fall back one by one: with a good vertex text and a broken fragment text, the
    // link joins the new vertex stage to the old fragment stage. If that links, vertSource_ takes
    // the new text, fragSource_ stays, and no reload is logged.
    const bool vertCompiled = compile_or_restore(vert_, vertFresh, vertSource_, vertPath_);
    const bool fragCompiled = compile_or_restore(frag_, fragFresh, fragSource_, fragPath_);
    if (program_.link()) {
        if (vertCompiled) vertSource_ = vertFresh;
        if (fragCompiled) fragSource_ = fragFresh;
        if (vertCompiled && fragCompiled) log_reloaded(vertPath_);
    } else {
        program_.printError();
        // A failed link takes both stages back, including one whose fresh text compiled, since the
        // stored texts are the pair that last linked.
        vert_.source(vertSource_.c_str());
        vert_.compile();
        frag_.source(fragSource_.c_str());
        frag_.compile();
        program_.link();
    }
    markLoaded();
}

}  // namespace Mirn
