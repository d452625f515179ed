#pragma once
// The engine the interface tests draw the program's whole interface over: the GUI manager,
// scenes, camera requests, the undo history and the Uuid string map, with its settings file in
// the test's folder. Header only; the render thread (the test's).

#include <string>

#include "engine/engine_config.h"

namespace Mirn::TestUtil {

// `folder` ends with '/'.
inline EngineConfig interface_engine_config(const std::string& folder) {
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.settingsFilePath = folder + "mirn.conf";
    config.services.guiManager = config.services.sceneManager = config.services.cameraRequests = true;
    config.services.undoHistory = config.services.uuidStringMap = true;
    return config;
}

}  // namespace Mirn::TestUtil
