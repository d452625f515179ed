#pragma once
// OpenGL start-up and the thin setters through which all code changes global GL state.
// Every function here needs a current context on the calling thread: mirn_graphics_init the
// window's context on the thread that creates the engine, the setters the render thread's
// context or a worker's shared context. No GL header is needed to call them.

#include <cstdint>
#include <string>

#include "math/vec.h"

namespace Mirn {

enum GpuVendor : int32_t { kGpuNvidia = 0, kGpuIntel = 1, kGpuAmd = 2, kGpuOther = 3 };

// Written once by mirn_graphics_init before any other thread starts; read without locks after.
extern int32_t gpu_vendor;           // GpuVendor; kGpuOther until start-up
extern char graphics_vendor[128];    // GL_VENDOR, cut to 127 characters
extern char graphics_renderer[128];  // GL_RENDERER
extern char graphics_version[128];   // GL_VERSION

enum class BlendFactor : int32_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    OneMinusSrcColor = 3,
    SrcAlpha = 4,
    OneMinusSrcAlpha = 5,
    DstAlpha = 6,
    OneMinusDstAlpha = 7,
    DstColor = 8,
    OneMinusDstColor = 9,
    SrcAlphaSaturate = 10,
};
enum class DepthFunc : int32_t { Less = 0, Equal = 1, Greater = 2 };
enum class ClipOrigin : int32_t { LowerLeft = 0, UpperLeft = 1 };
enum class ClipDepth : int32_t { NegativeOneToOne = 0, ZeroToOne = 1 };
// A bit set; all 32 bits set means every barrier.
enum BarrierBits : uint32_t {
    kBarrierShaderStorage = 1,
    kBarrierBufferUpdate = 2,
    kBarrierVertexAttribArray = 4,  // vertex attributes read from a buffer that shaders wrote
    kBarrierTextureFetch = 8,       // texel fetches from a buffer texture over a buffer that shaders wrote
    kBarrierAll = 0xFFFFFFFFu,
};

struct ViewportRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewportRect&) const = default;
};

// What start-up decides from the three GL strings: whether the GPU is refused, whether the
// driver is outdated, and the vendor flag. Kept apart from the GL calls so it can be checked
// with any strings.
struct GpuCheck {
    int32_t vendor = kGpuOther;
    bool refused = false;
    std::string refusalCaption;
    std::string refusalText;
    bool driverOutdated = false;
    std::string outdatedText;
};
GpuCheck check_gpu(const char* vendor, const char* renderer, const char* version);

// Whether a GL_RENDERER text names an implementation that rasterises on the CPU (Mesa's
// llvmpipe, softpipe and swrast, SwiftShader, Microsoft's GDI renderer).
bool renderer_is_software(const char* renderer);
// The same for the current context's renderer, asked once per process (the first caller needs a
// current context; every later call only reads the answer).
bool gl_renderer_is_software();

}  // namespace Mirn

// Loads the GL functions through the current context, records vendor and driver texts,
// refuses AMD and Intel GPUs (message, exit code 0) and warns about NVIDIA drivers older
// than 445.87. Ends the process with "Failed to load opengl functions" (code 1) when the
// functions cannot be loaded.
void mirn_graphics_init();

// Debug-message callback with the GLDEBUGPROC signature (GL enums as their integer values).
// Not registered by start-up.
void mirn_gl_debug_callback(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t length,
                            const char* message, const void* user_data);

// The address of the window library's GL function loader (glfwGetProcAddress), for code that
// loads GL functions of the program's context into a loader of its own (plug-ins).
const void* gl_proc_address_loader();

// Takes one pending error from glGetError and names it; "" when none is pending (or the GL
// functions were never loaded).
const char* get_gl_error_string();
// Takes every pending error (GL keeps one flag per kind; at most 16 are taken), so that the next
// get_gl_error_string names only what comes after this call.
void clear_gl_errors();

void set_clear_color(Mirn::Vec4 color);
void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height);  // width, height at least 1
void set_viewport_rect(Mirn::ViewportRect rect);
void set_viewport_size(Mirn::Vec2i size);
Mirn::ViewportRect get_viewport();
Mirn::Vec2i get_viewport_size();
void set_depth_test(bool enabled);
void set_depth_write(bool enabled);
void set_depth_func(Mirn::DepthFunc func);  // values outside the enumeration change nothing
void set_clear_depth(float depth);
void set_polygon_offset(float factor, float units);
void set_face_culling(bool enabled);
void set_front_face(bool counterClockwise);
void set_blending(bool enabled, Mirn::BlendFactor source, Mirn::BlendFactor destination);
void clear_buffers();
void clear_depth();
// Clears draw buffer i (an index into the selected draw buffers) of an unsigned-integer format to
// zero; a float clear colour leaves such buffers undefined.
void clear_draw_buffer_uint_zero(int32_t drawBuffer);
void gl_finish();
void gl_flush();
void enable_multisample();
void select_back_buffer();
void select_stereo_back_buffer(int32_t eye);  // 1 left, 2 right; anything else is fatal
void set_seamless_cubemap(bool enabled);
void set_program_point_size(bool enabled);
void set_clip_control(Mirn::ClipOrigin origin, Mirn::ClipDepth depth);
void set_draw_buffers(uint32_t mask);  // colour attachment i for every set bit i, ascending
void dispatch_compute(int32_t x, int32_t y, int32_t z);
void memory_barrier(uint32_t bits);  // Mirn::BarrierBits
uint32_t get_bound_framebuffer();
// The context's limits: the largest side of a 2D texture (GL_MAX_TEXTURE_SIZE) and the largest
// shader storage block in bytes (GL_MAX_SHADER_STORAGE_BLOCK_SIZE).
int32_t get_max_texture_size();
int64_t get_max_shader_storage_block_size();
int32_t get_max_texture_buffer_size();  // texels of one buffer texture

// GL enum of a blend factor; a value outside 0..10 is fatal ("Invalid enum value").
uint32_t get_blend_factor_enum(Mirn::BlendFactor factor);
