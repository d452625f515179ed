#pragma once
// Mirn::MirnXrGraphicsBinding: how the OpenXR camera's OpenGL frames reach the runtime. The
// camera draws each view into a framebuffer of its own; the binding names the OpenXR extension
// it needs, the structure chained into session creation, the swapchain format, and copies a
// finished framebuffer into an acquired swapchain image.
//
// Mirn::MirnXrGraphicsBindingGl is the binding of this platform: XR_KHR_opengl_enable with the
// render thread's GLX context (Xlib). Its swapchain images are GL textures of that context, so
// the copy is a framebuffer blit (which also resolves multisampling) in GL's own orientation: no
// vertical flip.
//
// Render thread only, with the window's GL context current (creation reads the current context).

#include <cstdint>
#include <memory>

#include <openxr/openxr.h>

#include "math/vec.h"

namespace Mirn {

class MirnXrGraphicsBinding {
public:
    virtual ~MirnXrGraphicsBinding() = default;
    // The binding holds a graphics context to hand to the runtime.
    virtual bool isValid() const = 0;
    // The graphics-binding structure to chain into xrCreateSession (complete after setup).
    virtual const void* getBinding() const = 0;
    virtual const char* extensionName() const = 0;
    // The renderer must draw upside down for this binding.
    virtual bool needsVerticalFlip() const = 0;
    // The swapchain image format in the binding's terms.
    virtual int64_t swapchainFormat() const = 0;
    // Checks the runtime's graphics requirements for the system and completes the binding.
    virtual bool setup(XrInstance instance, XrSystemId systemId) = 0;
    // Copies the framebuffer's colour (size pixels from the origin) into the swapchain image.
    virtual bool renderToTexture(uint32_t framebuffer, Vec2i size, uint32_t image) = 0;
};

class MirnXrGraphicsBindingGl final : public MirnXrGraphicsBinding {
public:
    // From the GLX context current on this thread; not valid (logged) without one.
    static std::unique_ptr<MirnXrGraphicsBindingGl> create();
    ~MirnXrGraphicsBindingGl() override;

    bool isValid() const override;
    const void* getBinding() const override;
    const char* extensionName() const override;
    bool needsVerticalFlip() const override { return false; }
    int64_t swapchainFormat() const override;
    bool setup(XrInstance instance, XrSystemId systemId) override;
    bool renderToTexture(uint32_t framebuffer, Vec2i size, uint32_t image) override;

    struct Record;

private:
    MirnXrGraphicsBindingGl();
    std::unique_ptr<Record> record_;
};

}  // namespace Mirn
