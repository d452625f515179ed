/*
 * Describes the render thread's GLX context to OpenXR and copies finished frames into the
 * runtime's swapchain images. create() captures the current context in a Record; without a context
 * the object still exists but holds no Record, which isValid() reports. setup() must succeed
 * before getBinding() is chained into session creation, as only setup() fills in the structure
 * type. renderToTexture() then serves each image the caller has acquired.
 */
#include "camera/hmd/xr_graphics_binding.h"

#include "camera/hmd/xr_utils.h"
#include "graphics/gl/fbo.h"
#include "utils/log.h"

// Xlib's macros (None, Success, Bool) would clash with the program's names: its headers last.
#include <glad/gl.h>
#include <X11/Xlib.h>
#include <GL/glx.h>
#define XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_PLATFORM_XLIB
#include <openxr/openxr_platform.h>

namespace Mirn {

namespace {
constexpr int64_t kGlSrgb8Alpha8 = 0x8C43;  // GL_SRGB8_ALPHA8: the colour swapchains' format

// The version the render thread's context offers, as an XrVersion.
XrVersion current_gl_version() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return XR_MAKE_VERSION(major, minor, 0);
}
}  // namespace

struct MirnXrGraphicsBindingGl::Record {
    XrGraphicsBindingOpenGLXlibKHR binding{};  // type stays zero until setup
    PFN_xrGetOpenGLGraphicsRequirementsKHR getRequirements = nullptr;
    Fbo target;  // draws into the acquired swapchain image
};

MirnXrGraphicsBindingGl::MirnXrGraphicsBindingGl() = default;
// Defined here because the header only declares Record, and unique_ptr needs the complete type to
// delete it.
MirnXrGraphicsBindingGl::~MirnXrGraphicsBindingGl() = default;

std::unique_ptr<MirnXrGraphicsBindingGl> MirnXrGraphicsBindingGl::create() {
    std::unique_ptr<MirnXrGraphicsBindingGl> result(new MirnXrGraphicsBindingGl());
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (display == nullptr || context == nullptr) {
        MIRN_LOG_ERROR("Failed to find the render thread's GLX context");
        return result;
    }
    auto record = std::make_unique<Record>();
    XrGraphicsBindingOpenGLXlibKHR& b = record->binding;
    b.next = nullptr;
    b.xDisplay = display;
    b.glxContext = context;
    b.glxDrawable = glXGetCurrentDrawable();
    int fbConfigId = 0;
    // The binding names the configuration the context was made with, so its id is queried and
    // looked up again as a GLXFBConfig. If that finds nothing, the configuration and visual fields
    // stay zero and the record is still kept.
    if (glXQueryContext(display, context, GLX_FBCONFIG_ID, &fbConfigId) == Success) {
        const int attributes[] = {GLX_FBCONFIG_ID, fbConfigId, None};
        int count = 0;
        if (GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count)) {
            if (count > 0) {
                // The lookup is by id, so the first match is the context's own configuration.
                // Freeing the array below releases the list, not the configuration.
                b.glxFBConfig = configs[0];
                if (XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0])) {
                    b.visualid = static_cast<uint32_t>(visual->visualid);
                    XFree(visual);
                }
            }
            XFree(configs);
        }
    }
    result->record_ = std::move(record);
    return result;
}

bool MirnXrGraphicsBindingGl::isValid() const { return record_ != nullptr; }

const void* MirnXrGraphicsBindingGl::getBinding() const { return record_ ? &record_->binding : nullptr; }

const char* MirnXrGraphicsBindingGl::extensionName() const { return XR_KHR_OPENGL_ENABLE_EXTENSION_NAME; }

int64_t MirnXrGraphicsBindingGl::swapchainFormat() const { return kGlSrgb8Alpha8; }

bool MirnXrGraphicsBindingGl::setup(XrInstance instance, XrSystemId systemId) {
    if (!record_) return false;
    Record& r = *record_;
    // Extension functions are fetched through the instance, which must have been created with the
    // extension from extensionName().
    if (!xr_check(instance,
                  xrGetInstanceProcAddr(instance, "xrGetOpenGLGraphicsRequirementsKHR",
                                        reinterpret_cast<PFN_xrVoidFunction*>(&r.getRequirements)),
                  "Failed to get OpenGL graphics requirements function!")) {
        return false;
    }
    auto requirements = xr_struct<XrGraphicsRequirementsOpenGLKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR);
    // OpenXR demands this query before xrCreateSession, which otherwise fails, so the call matters
    // beyond the version it returns.
    if (!xr_check(instance, r.getRequirements(instance, systemId, &requirements),
                  "Failed to get OpenGL graphics requirements!")) {
        return false;
    }
    const XrVersion have = current_gl_version();
    // XrVersion keeps the major number in the highest bits and the minor below it, so a plain
    // comparison orders them: 4.0 is above 3.3. Only the minimum is checked, not the maximum the
    // runtime reports.
    if (have < requirements.minApiVersionSupported) {
        MIRN_LOG_ERROR("OpenGL version not high enough: the runtime needs %d.%d",
                       static_cast<int>(XR_VERSION_MAJOR(requirements.minApiVersionSupported)),
                       static_cast<int>(XR_VERSION_MINOR(requirements.minApiVersionSupported)));
        return false;
    }
    r.binding.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR;
    return true;
}

bool MirnXrGraphicsBindingGl::renderToTexture(uint32_t framebuffer, Vec2i size, uint32_t image) {
    // 0 is what acquire_swapchain_image returns on failure, so its result can be passed on as it
    // is.
    if (!record_ || image == 0) return false;
    Fbo& target = record_->target;
    target.attachTextureName(TargetAttachment::Color, image, 0);
    if (!target.isComplete()) {
        MIRN_LOG_WARN("OpenXR swapchain image %u cannot be drawn into", image);
        return false;
    }
    target.blitFromName(framebuffer, Vec2i{0, 0}, size, size);
    target.attachTextureName(TargetAttachment::Color, 0, 0);  // the runtime owns the image
    return true;
}

}  // namespace Mirn
