#pragma once
// What an engine is made of: its identity (application, kind, files) and which service slots
// creation fills. The program's engine (Engine::New::create) fills every slot from the settings
// file and its window; tests, benchmarks and tools that need only some services build an engine
// from a record like this one (Engine::New::createWith) instead of assembling its parts.
//
// Threads: createWith runs on the thread that plays the render thread, with a GL context current
// when a graphics service is asked for. The trap: services learn the engine's address only in
// Engine::connectServices, which must run once the engine handle sits where it stays (the
// services keep a pointer to the handle, not to what it holds).

#include <string>
#include <vector>

#include "common/application_type.h"
#include "engine/engine.h"
#include "graphics/texture/texture.h"

namespace Mirn {

struct EngineConfig {
    std::string applicationName;
    std::string windowTitle;
    ApplicationType appKind = ApplicationType::Player;
    std::string programDirectory;
    std::string settingsFilePath;
    std::string projectPath;

    // The service slots creation fills, in the engine's creation order. Slots left off stay empty
    // (a caller may fill one later through the engine's accessor of the same name).
    struct Services {
        bool meshFactory = false;
        bool shaderFactory = false;
        bool textureFactory = false;
        bool cubemapBackground = false;  // empty members until the render thread initialises it
        bool cameraRequests = false;
        bool videoPackingState = false;
        bool bandwidthMode = false;
        bool libraryManager = false;  // camera SDK libraries; the device lists use its tables when made
        bool guiManager = false;  // its GUI context is made on the render thread (GuiManager::initRenderThread)
        bool inputSync = false;
        bool sceneManager = false;
        bool glAsyncWorker = false;  // not started: Engine::initRenderThread starts it on the window
        bool comChannelManager = false;
        bool pluginManager = false;  // empty: plug-ins are loaded by the caller (loadProgramPlugins)
        bool playbackControls = false;
        bool audioSystem = false;  // audio devices; connected by connectServices on the render thread
        bool recordingManager = false;
        bool faultHandler = false;
        bool statistics = false;
        bool undoHistory = false;
        bool remoteEntityServer = false;
        bool deviceLists = false;  // capture devices, NDI sources, IDS cameras, machine-vision discovery
        bool printScreen = false;
        bool uuidStringMap = false;
        bool uuidPriorityTable = false;
        bool networkManagers = false;  // peer links of remote streamers
        bool sdlManager = false;       // gamepads and joysticks (a thread of its own)
        bool cadPuckManager = false;   // the 3D mouse; one per process at a time
    } services;

    // Folders where the camera SDK libraries are looked for before the loader's search path
    // (tests point it at stand-in libraries).
    std::vector<std::string> cameraSdkFolders;

    // Opaque black 1x1 placeholder and an empty 1x1 id texture (needs a current GL context);
    // a non-empty defaultTexture is taken as the placeholder instead.
    bool placeholderTextures = false;
    Texture defaultTexture;

    // Every service the program's engine has.
    static Services allServices();
};

}  // namespace Mirn
