#include "graphics/d3d/d3d11_context.h"

#include "platform/graphics_platform.h"
#include "utils/log.h"

namespace Mirn {

// The device side exists only where the platform layer finds the Direct3D 11 runtime; no
// platform this program builds for has one, so there is nothing to hold yet.
struct D3d11Context::Impl {};

D3d11Context::D3d11Context() = default;
D3d11Context::~D3d11Context() = default;
D3d11Context::D3d11Context(D3d11Context&&) noexcept = default;
D3d11Context& D3d11Context::operator=(D3d11Context&&) noexcept = default;

D3d11Context D3d11Context::create() {
    if (!Platform::load_d3d11_library()) MIRN_LOG_INFO("Failed to load d3d11.dll");
    return {};
}

void* D3d11Context::device() const { return nullptr; }

bool D3d11Context::createSharedOpenglResource(Vec2i) {
    MIRN_LOG_ERROR("Error creating texture for shared DirectX-OpenGL resource");
    return false;
}

bool D3d11Context::renderAndBlit(const Fbo&, Vec2i, void*) {
    MIRN_LOG_ERROR("Render targets are null");
    return false;
}

void D3d11Context::destroy() { impl_.reset(); }

}  // namespace Mirn
