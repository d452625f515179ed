// The engine's services as the frame-transfer layer sees them: the factories, and callables for
// what lives above that layer (the entity register, the scene manager's overlay context, the
// default texture, the CUDA device, the decoder choice of the application settings).

#include "engine/engine.h"
#include "engine/entity_register.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "scene/scene_manager.h"
#include "sync/transfer_services.h"

namespace Mirn {

TransferServices Engine::transferServices() {
    TransferServices services;
    services.shaders = &shaderFactory();
    services.meshes = &meshFactory();
    services.dropDetector.appKind = [this] { return appKind(); };
    services.dropDetector.overlayContext = [this]() -> ImDrawContext* {
        if (!sceneManager()) return nullptr;
        ImDrawContext& context = sceneManager().getOverlayImDrawContext();
        return context.valid() ? &context : nullptr;
    };
    services.findCapture = [this](const Uuid& captureId) { return entityRegister().findCaptureAndStream(captureId); };
    services.defaultTexture = [this] { return defaultTexture(); };
    services.cudaReady = [this] { return hasCudaDevice(); };
    services.portableDecoderPreferred = [this] {
        return settings().window.preferred_hwdec_api == Config::PreferredHardwareDecoderApi::d3d11;
    };
    return services;
}

}  // namespace Mirn
