#pragma once
// An engine with the services of its creation that recording and playback reach (factories,
// scenes, com channels, playback controls, recording manager, undo, faults and the placeholder
// textures), on the GL context current on the calling thread, which plays the render thread.
// The recording manager walks the engine's own scenes. The services keep the engine's address,
// so the engine is built in place.

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/engine_impl.h"

namespace Mirn::TestUtil {

inline void make_station_engine(Engine& engine, const std::string& dir, ApplicationType kind) {
    auto impl = std::make_unique<Engine::Impl>();
    impl->applicationName = "MirnVR";
    impl->appKind = kind;
    impl->settingsFilePath = dir + "mirn.conf";
    impl->meshFactory = MeshFactory::New::create();
    impl->shaderFactory = ShaderFactory::New::create();
    impl->textureFactory = TextureFactory::create();
    impl->cameraRequests = CameraRequests::New::create();
    impl->videoPackingState = VideoPackingState::New::create();
    impl->sceneManager = SceneManager::New::create();
    impl->comChannelManager = ComChannelManager::New::create();
    impl->playbackControls = PlaybackControls::New::create();
    impl->recordingManager = RecordingManager::New::create();
    impl->faultHandler = FaultHandler::New::create();
    impl->undoHistory = UndoHistory::New::create();
    impl->defaultTexture = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                           TextureWrap::ClampToEdge);
    const uint8_t black[4] = {0, 0, 0, 255};
    impl->defaultTexture.upload(Slice<const uint8_t>(black, 4));
    impl->defaultIdTexture = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA16UI,
                                             TextureFilter::Nearest, TextureWrap::ClampToEdge);
    engine = Engine(std::move(impl));
    engine.textureFactory().setEngine(&engine);
    engine.sceneManager().initRenderThread(engine);
    engine.cameraRequests().setEngine(&engine);
    engine.recordingManager().setEngine(&engine);
}

}  // namespace Mirn::TestUtil
