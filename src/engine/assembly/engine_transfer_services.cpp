// The engine's services as the frame-transfer layer sees them: the factories, and callables for
// what lives above that layer (the entity register, the scene manager's overlay context, the
// default texture, the CUDA device, the decoder choice of the application settings).

#include "engine/assembly/engine_impl.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "sync/transfer_services.h"

namespace Mirn {

TransferServices make_transfer_services(Engine::Impl& m) {
    TransferServices services;
    services.shaders = &m.shaderFactory;
    services.meshes = &m.meshFactory;
    services.dropDetector.appKind = [&m] { return m.appKind; };
    services.dropDetector.overlayContext = [&m]() -> ImDrawContext* {
        if (!m.sceneManager) return nullptr;
        ImDrawContext& context = m.sceneManager.getOverlayImDrawContext();
        return context.valid() ? &context : nullptr;
    };
    services.findCapture = [&m](const Uuid& captureId) { return m.entityRegister.findCaptureAndStream(captureId); };
    services.defaultTexture = [&m] { return m.defaultTexture; };
    services.cudaReady = [&m] { return m.cudaDevice.isValid(); };
    services.portableDecoderPreferred = [&m] {
        return m.settings.window.preferred_hwdec_api == Config::PreferredHardwareDecoderApi::d3d11;
    };
    return services;
}

}  // namespace Mirn
