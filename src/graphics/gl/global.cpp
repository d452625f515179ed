/*
 * Brings up OpenGL and passes changes of global GL state on to the driver. mirn_graphics_init
 * loads the function pointers, reads the driver's strings, lets check_gpu judge them, and either
 * ends the process or stores the vendor flag and text copies in the globals. The setters below it
 * keep no shadow copy of the state: they call GL directly, and the getters ask GL again. They call
 * through the loaded pointers, so start-up has to run first; the two error functions test for that
 * themselves. The clears also notify the deferred background code.
 */
#include "graphics/gl/global.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/gl/deferred_background.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"
#include "utils/window_utils.h"

namespace Mirn {

int32_t gpu_vendor = kGpuOther;
char graphics_vendor[128] = {};
char graphics_renderer[128] = {};
char graphics_version[128] = {};

namespace {

// The oldest NVIDIA driver the renderer is known to work with.
constexpr int32_t kMinDriverMajor = 445;
constexpr int32_t kMinDriverMinor = 87;

// Judges a version text by its third piece. "4.6.0 NVIDIA 445.75" gives 445 and 75, which is too
// old because 75 < 87; 537.58 passes on the major number alone. A text of another shape, such as a
// driver number with three parts, counts as new enough, so an unfamiliar format raises no warning.
bool driver_too_old(const char* version) {
    // "4.6.0 NVIDIA 537.58": exactly three space-separated pieces, the driver as major.minor.
    const auto pieces = split(version, ' ');
    if (pieces.size() != 3) return false;
    const auto numbers = split(pieces[2].c_str(), '.');
    if (numbers.size() != 2) return false;
    int32_t major = 0, minor = 0;
    if (!parse_i32(numbers[0], &major) || !parse_i32(numbers[1], &minor)) return false;
    return major < kMinDriverMajor || (major == kMinDriverMajor && minor < kMinDriverMinor);
}

// glGetString returns null on an error; the empty string lets callers search, log and copy the
// result without a null test.
const char* gl_text(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Cuts to 127 characters plus the terminator. The text goes in as an argument of "%s", so a
// percent sign in a driver string is not read as a format.
void copy_text(char (&buffer)[128], const char* text) { std::snprintf(buffer, sizeof buffer, "%s", text); }

}  // namespace

// Works on the strings alone and makes no GL call. Refusal and the outdated flag are separate
// results, and the message box, log and exit are left to the caller.
GpuCheck check_gpu(const char* vendor, const char* renderer, const char* version) {
    GpuCheck check;
    // The search is case-sensitive, and has to be: "NVIDIA Corporation" contains "ati" in lower
    // case, so ignoring case would refuse NVIDIA cards as AMD.
    const bool amd = std::strstr(vendor, "ATI") || std::strstr(vendor, "AMD");
    const bool intel = std::strstr(vendor, "Intel");
    if (amd) {
        check.refused = true;
        check.refusalCaption = "AMD GPUs are not supported on Windows";
        check.refusalText = check.refusalCaption + "\n\nGPU drivers detected: " + renderer;
    } else if (intel) {
        check.refused = true;
        check.refusalCaption = "Intel GPUs are not supported";
        check.refusalText = check.refusalCaption + "\n\nGPU drivers detected: " + renderer +
                            "\n\nIf you have a laptop NVIDIA GPU, make sure that 'high performance' mode is "
                            "enabled for this application";
    }
    if (intel) check.vendor = kGpuIntel;
    else if (amd) check.vendor = kGpuAmd;
    else if (std::strstr(vendor, "NVIDIA")) check.vendor = kGpuNvidia;

    // The driver test wants the exact vendor text, while the vendor flag above accepts any text
    // containing "NVIDIA". A vendor string that merely contains the word gets the flag but no
    // version check.
    if (std::strcmp(vendor, "NVIDIA Corporation") == 0 && driver_too_old(version)) {
        check.driverOutdated = true;
        check.outdatedText = format_string(
            "The NVIDIA graphics drivers are outdated. The minimum required version is %d.%d. Please upgrade to "
            "the latest version.",
            kMinDriverMajor, kMinDriverMinor);
    }
    return check;
}

bool renderer_is_software(const char* renderer) {
    if (renderer == nullptr) return false;
    // Searched as substrings because a renderer text can carry more than the bare name, such as
    // details in brackets after llvmpipe.
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "SwiftShader", "GDI Generic"}) {
        if (std::strstr(renderer, name) != nullptr) return true;
    }
    return false;
}

bool gl_renderer_is_software() {
    // The static is initialised once, even with several threads calling. An empty renderer text
    // gives false, and that answer then stays for the life of the process.
    static const bool software = renderer_is_software(gl_text(GL_RENDERER));
    return software;
}

}  // namespace Mirn

// The function's address travels as a plain object pointer; the receiver must cast it back to the
// type of glfwGetProcAddress before calling it.
const void* gl_proc_address_loader() { return reinterpret_cast<const void*>(&glfwGetProcAddress); }

void mirn_graphics_init() {
    using namespace Mirn;
    // Must come first: until the loader has run, the GL entry points used below are null pointers.
    if (!gladLoadGL(glfwGetProcAddress)) clean_exit("Failed to load opengl functions", 1);

    const char* vendor = gl_text(GL_VENDOR);
    MIRN_LOG_INFO("%s", vendor);
    copy_text(graphics_vendor, vendor);
    const char* renderer = gl_text(GL_RENDERER);
    MIRN_LOG_INFO("%s", renderer);
    copy_text(graphics_renderer, renderer);
    const char* version = gl_text(GL_VERSION);
    MIRN_LOG_INFO("%s", version);
    copy_text(graphics_version, version);
    MIRN_LOG_INFO("%s", gl_text(GL_SHADING_LANGUAGE_VERSION));

    // The checks see the full GL strings; the 128-byte copies are for display only. The refusal
    // names the renderer from its copy.
    const GpuCheck check = check_gpu(vendor, graphics_renderer, version);
    // A refused GPU ends the process here, before gpu_vendor is written. Code that runs after
    // start-up therefore finds kGpuNvidia or kGpuOther in it.
    if (check.refused) {
        MIRN_LOG_ERROR("%s", check.refusalText.c_str());
        message_box(check.refusalCaption.c_str(), check.refusalText.c_str());
        std::exit(0);
    }
    gpu_vendor = check.vendor;
    // An outdated driver is logged and shown to the user, but start-up carries on.
    if (check.driverOutdated) {
        MIRN_LOG_ERROR("%s", check.outdatedText.c_str());
        message_box("NVIDIA graphics drivers update required", check.outdatedText.c_str());
    }
}

void mirn_gl_debug_callback(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t /*length*/,
                            const char* message, const void* /*user_data*/) {
    // Drops two kinds of performance message by their opening words, before any names are looked
    // up.
    if (Mirn::starts_with(message, "Pixel-path performance warning") ||
        Mirn::starts_with(message, "CPU mapping a busy")) {
        return;
    }
    const char* severityName = "OTHER";
    switch (severity) {
        case GL_DEBUG_SEVERITY_NOTIFICATION: severityName = "NOTIFICATION"; break;
        case GL_DEBUG_SEVERITY_HIGH: severityName = "HIGH"; break;
        case GL_DEBUG_SEVERITY_MEDIUM: severityName = "MEDIUM"; break;
        case GL_DEBUG_SEVERITY_LOW: severityName = "LOW"; break;
        default: break;
    }
    // Kinds without a case here, such as the push and pop of debug groups, keep the name "OTHER".
    const char* typeName = "OTHER";
    switch (type) {
        case GL_DEBUG_TYPE_ERROR: typeName = "ERROR"; break;
        case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: typeName = "DEPRECATED BEHAVIOUR"; break;
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: typeName = "UNDEFINED BEHAVIOUR"; break;
        case GL_DEBUG_TYPE_PORTABILITY: typeName = "PORTABILITY"; break;
        case GL_DEBUG_TYPE_PERFORMANCE: typeName = "PERFORMANCE"; break;
        case GL_DEBUG_TYPE_MARKER: typeName = "MARKER"; break;
        default: break;
    }
    const char* sourceName = "OTHER";
    switch (source) {
        case GL_DEBUG_SOURCE_API: sourceName = "API"; break;
        case GL_DEBUG_SOURCE_WINDOW_SYSTEM: sourceName = "WINDOW SYSTEM"; break;
        case GL_DEBUG_SOURCE_SHADER_COMPILER: sourceName = "SHADER COMPILER"; break;
        case GL_DEBUG_SOURCE_THIRD_PARTY: sourceName = "THIRD PARTY"; break;
        case GL_DEBUG_SOURCE_APPLICATION: sourceName = "APPLICATION"; break;
        default: break;
    }
    // Every message that gets this far is logged at info level, whatever its severity; the
    // severity is visible in the text, as in "API, ERROR, HIGH, 1280: ...".
    MIRN_LOG_INFO("%s, %s, %s, %u: %s", sourceName, typeName, severityName, id, message);
}

const char* get_gl_error_string() {
    // Without loaded GL functions (no context was ever made) there is no error to take.
    if (glad_glGetError == nullptr) return "";
    // glGetError clears the flag it returns, so a second call does not repeat the error. Codes
    // without a case, such as an incomplete framebuffer, come back as "UNKNOWN_GL_ERROR".
    switch (glGetError()) {
        case GL_NO_ERROR: return "";
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
        case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        default: return "UNKNOWN_GL_ERROR";
    }
}

void clear_gl_errors() {
    if (glad_glGetError == nullptr) return;
    // The work is done in the condition. The limit of 16 makes the loop end even if glGetError
    // keeps returning an error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

namespace {
void set_capability(GLenum capability, bool enabled) {
    if (enabled) glEnable(capability);
    else glDisable(capability);
}
}  // namespace

void set_clear_color(Mirn::Vec4 color) { glClearColor(color.x, color.y, color.z, color.w); }

void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // GL rejects negative sizes, and a zero size would leave an empty viewport; 0 x 720 is set as
    // 1 x 720.
    glViewport(x, y, width > 1 ? width : 1, height > 1 ? height : 1);
}

// Passes the rectangle on without the clamp of set_viewport, so a value saved from get_viewport is
// restored exactly, zero sizes included.
void set_viewport_rect(Mirn::ViewportRect rect) { glViewport(rect.x, rect.y, rect.width, rect.height); }

void set_viewport_size(Mirn::Vec2i size) { glViewport(0, 0, size.x, size.y); }

Mirn::ViewportRect get_viewport() {
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

Mirn::Vec2i get_viewport_size() {
    const Mirn::ViewportRect v = get_viewport();
    return {v.width, v.height};
}

void set_depth_test(bool enabled) { set_capability(GL_DEPTH_TEST, enabled); }

// The depth mask also governs glClear: while writing is off, a clear leaves the depth buffer as it
// was.
void set_depth_write(bool enabled) { glDepthMask(enabled ? GL_TRUE : GL_FALSE); }

void set_depth_func(Mirn::DepthFunc func) {
    switch (func) {
        case Mirn::DepthFunc::Less: glDepthFunc(GL_LESS); break;
        case Mirn::DepthFunc::Equal: glDepthFunc(GL_EQUAL); break;
        case Mirn::DepthFunc::Greater: glDepthFunc(GL_GREATER); break;
        default: break;
    }
}

void set_clear_depth(float depth) { glClearDepthf(depth); }

void set_polygon_offset(float factor, float units) {
    // NaN compares unequal to 0, so a NaN factor enables the offset.
    set_capability(GL_POLYGON_OFFSET_FILL, factor != 0.0f);
    glPolygonOffset(factor, units);
}

void set_face_culling(bool enabled) { set_capability(GL_CULL_FACE, enabled); }

void set_front_face(bool counterClockwise) { glFrontFace(counterClockwise ? GL_CCW : GL_CW); }

uint32_t get_blend_factor_enum(Mirn::BlendFactor factor) {
    // Indexed by the integer value of BlendFactor, so the order must match the enumeration:
    // SrcAlpha is 4 and entry 4 is GL_SRC_ALPHA. A new factor needs an entry here and a higher
    // bound in the check below.
    static constexpr GLenum kFactors[] = {
        GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,          GL_ONE_MINUS_SRC_ALPHA,
        GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE,
    };
    const auto index = static_cast<int32_t>(factor);
    if (index < 0 || index > 10) dump_core_and_abort("Invalid enum value");
    return kFactors[index];
}

void set_blending(bool enabled, Mirn::BlendFactor source, Mirn::BlendFactor destination) {
    // Switching off leaves equation and factors as they were, and does not look at the two factor
    // arguments.
    if (!enabled) {
        glDisable(GL_BLEND);
        return;
    }
    glBlendEquation(GL_FUNC_ADD);
    // The same pair serves colour and alpha. With SrcAlpha and OneMinusSrcAlpha, a source alpha of
    // 0.25 mixes 0.25 of the source with 0.75 of the destination.
    glBlendFunc(get_blend_factor_enum(source), get_blend_factor_enum(destination));
    glEnable(GL_BLEND);
}

void clear_buffers() {
    // Each clear in this code calls this hook before touching the buffers; a new clear function
    // should keep that order.
    Mirn::gl_before_clear();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Reported after the glClear, with the framebuffer it acted on. The two clears below leave the
    // stencil alone and so do not report.
    Mirn::gl_stencil_cleared(get_bound_framebuffer());
}

void clear_depth() {
    Mirn::gl_before_clear();
    glClear(GL_DEPTH_BUFFER_BIT);
}

void clear_draw_buffer_uint_zero(int32_t drawBuffer) {
    Mirn::gl_before_clear();
    // For a colour buffer glClearBufferuiv reads four values, even if the format has fewer
    // channels.
    const GLuint zero[4] = {0, 0, 0, 0};
    glClearBufferuiv(GL_COLOR, drawBuffer, zero);
}

void gl_finish() { glFinish(); }

void gl_flush() { glFlush(); }

void enable_multisample() { glEnable(GL_MULTISAMPLE); }

void select_back_buffer() { glDrawBuffer(GL_BACK); }

void select_stereo_back_buffer(int32_t eye) {
    if (eye == 1) glDrawBuffer(GL_BACK_LEFT);
    else if (eye == 2) glDrawBuffer(GL_BACK_RIGHT);
    else dump_core_and_abort("Unexpected stereo eye");
}

void set_seamless_cubemap(bool enabled) { set_capability(GL_TEXTURE_CUBE_MAP_SEAMLESS, enabled); }

void set_program_point_size(bool enabled) { set_capability(GL_PROGRAM_POINT_SIZE, enabled); }

// Both values are translated before GL is called, so an invalid one aborts without a half-made
// change.
void set_clip_control(Mirn::ClipOrigin origin, Mirn::ClipDepth depth) {
    GLenum depthEnum = 0;
    switch (depth) {
        case Mirn::ClipDepth::NegativeOneToOne: depthEnum = GL_NEGATIVE_ONE_TO_ONE; break;
        case Mirn::ClipDepth::ZeroToOne: depthEnum = GL_ZERO_TO_ONE; break;
        default: dump_core_and_abort("Invalid enum value");
    }
    GLenum originEnum = 0;
    switch (origin) {
        case Mirn::ClipOrigin::LowerLeft: originEnum = GL_LOWER_LEFT; break;
        case Mirn::ClipOrigin::UpperLeft: originEnum = GL_UPPER_LEFT; break;
        default: dump_core_and_abort("Invalid enum value");
    }
    glClipControl(originEnum, depthEnum);
}

void set_draw_buffers(uint32_t mask) {
    GLenum buffers[32];
    size_t count = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        // The chosen attachments are packed without gaps: mask 5 (bits 0 and 2) gives a list of
        // two, so fragment output 1 writes to attachment 2, not output 2. Mask 0 gives an empty
        // list and no colour is written.
        if (mask & (1u << i)) buffers[count++] = GL_COLOR_ATTACHMENT0 + i;
    }
    glDrawBuffers(MIRN_CAST(int32_t, count), buffers);
}

void dispatch_compute(int32_t x, int32_t y, int32_t z) {
    glDispatchCompute(MIRN_CAST(uint32_t, x), MIRN_CAST(uint32_t, y), MIRN_CAST(uint32_t, z));
}

void memory_barrier(uint32_t bits) {
    // Tested for equality first, because GL_ALL_BARRIER_BITS covers kinds of access that the four
    // single bits cannot express.
    if (bits == Mirn::kBarrierAll) {
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        return;
    }
    // The bits of BarrierBits are the program's own and are translated one by one: 9 (1 + 8)
    // becomes shader storage plus texture fetch. Unknown bits are ignored.
    GLbitfield gl = (bits & Mirn::kBarrierShaderStorage) ? GL_SHADER_STORAGE_BARRIER_BIT : 0;
    if (bits & Mirn::kBarrierBufferUpdate) gl |= GL_BUFFER_UPDATE_BARRIER_BIT;
    if (bits & Mirn::kBarrierVertexAttribArray) gl |= GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT;
    if (bits & Mirn::kBarrierTextureFetch) gl |= GL_TEXTURE_FETCH_BARRIER_BIT;
    glMemoryBarrier(gl);
}

// GL_FRAMEBUFFER_BINDING is the draw framebuffer; one bound for reading alone is not seen here. 0
// means the window's own framebuffer.
uint32_t get_bound_framebuffer() {
    GLint name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return static_cast<uint32_t>(name);
}

int32_t get_max_texture_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

int32_t get_max_texture_buffer_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &size);
    return size;
}

int64_t get_max_shader_storage_block_size() {
    // Queried as 64 bits, since a driver's limit may exceed what a 32-bit integer holds.
    GLint64 size = 0;
    glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &size);
    return size;
}
