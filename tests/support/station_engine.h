#pragma once
// An engine with the services of its creation that recording and playback reach (factories,
// scenes, com channels, playback controls, recording manager, undo, faults and the placeholder
// textures), on the GL context current on the calling thread, which plays the render thread.
// The recording manager walks the engine's own scenes. The services keep the engine's address,
// so the engine is built in place.

#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"

namespace Mirn::TestUtil {

inline void make_station_engine(Engine& engine, const std::string& dir, ApplicationType kind) {
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.appKind = kind;
    config.settingsFilePath = dir + "mirn.conf";
    EngineConfig::Services& s = config.services;
    s.meshFactory = s.shaderFactory = s.textureFactory = s.cameraRequests = s.videoPackingState = true;
    s.sceneManager = s.comChannelManager = s.playbackControls = s.recordingManager = true;
    s.faultHandler = s.undoHistory = true;
    config.placeholderTextures = true;
    engine = Engine::New::createWith(config);
    engine.connectServices();
}

}  // namespace Mirn::TestUtil
