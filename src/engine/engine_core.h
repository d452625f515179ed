#pragma once
// Mirn::Engine::Core: what an engine handle reads without its assembly. It holds the program's
// state (settings, project, identity, frame count, the pending project-settings replacement), the
// records handed down to lower layers (widget and transfer services, default textures) and the
// address of every service slot. The assembly (engine/assembly, Engine::Impl) derives from it,
// owns the services and fills the addresses once, when it is made; the accessors of engine.h only
// read here. That is what lets entities, scenes, captures and the engine's own services use the
// engine while the engine's library sits below them: they never link the assembly.
//
// Threads: as the accessors that read it (render thread unless an accessor says otherwise). The
// trap: a slot address is that of the assembly's member, fixed for the assembly's life; code that
// keeps the service object (not the address) across a project change keeps a dead handle.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/application_type.h"
#include "config/kept_settings.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/texture/texture.h"
#include "gui/gui_console.h"
#include "gui/widget_services.h"
#include "sync/transfer_services.h"
#include "utils/file.h"

namespace Mirn {

struct Engine::Core {
    // The services' slots, owned by the assembly; never null once it is made.
    struct Slots {
        ConfiguratorServer* configuratorServer = nullptr;
        Window* window = nullptr;
        FileWatcher* fileWatcher = nullptr;
        MeshFactory* meshFactory = nullptr;
        ShaderFactory* shaderFactory = nullptr;
        TextureFactory* textureFactory = nullptr;
        CubemapBackground* cubemapBackground = nullptr;
        CameraRequests* cameraRequests = nullptr;
        VideoPackingState* videoPackingState = nullptr;
        BandwidthMode* bandwidthMode = nullptr;
        LibraryManager* libraryManager = nullptr;
        SceneManager* sceneManager = nullptr;
        GlAsyncWorker* glAsyncWorker = nullptr;
        ComChannelManager* comChannelManager = nullptr;
        PluginManager* pluginManager = nullptr;
        PlaybackControls* playbackControls = nullptr;
        AudioSystem* audioSystem = nullptr;
        RecordingManager* recordingManager = nullptr;
        RecordingScenesApi* recordingScenes = nullptr;
        FaultHandler* faultHandler = nullptr;
        Statistics* statistics = nullptr;
        UndoHistory* undoHistory = nullptr;
        GuiManager* guiManager = nullptr;
        InputSync* inputSync = nullptr;
        RemoteEntityServer* remoteEntityServer = nullptr;
        DshowDeviceList* dshowDeviceList = nullptr;
        NdiDeviceList* ndiDeviceList = nullptr;
        IdsDeviceList* idsDeviceList = nullptr;
        DeviceDiscover* deviceDiscover = nullptr;
        CudaDevice* cudaDevice = nullptr;
        TensorRt* tensorRt = nullptr;
        EntityRegister* entityRegister = nullptr;
        PrintScreen* printScreen = nullptr;
        UuidStringMap* uuidStringMap = nullptr;
        UuidPriorityTable* uuidPriorityTable = nullptr;
        EntityKindRegistry* entityKinds = nullptr;
        CaptureKindRegistry* captureKinds = nullptr;
        Transport::NetworkManagers* networkManagers = nullptr;
        SdlManager* sdlManager = nullptr;
        std::unique_ptr<ForceFeedback>* forceFeedback = nullptr;
        CadPuckManager* cadPuckManager = nullptr;
        // Filled by creation: the 3D mouse when it is open, else null.
        const CadPuckMotionSource* cadPuckMotion = nullptr;
    };

    virtual ~Core() = default;

    // The active scene's events live with the scenes, above this layer.
    virtual bool sceneEventRaised(int32_t id) = 0;
    virtual void raiseSceneEvent(int32_t id) = 0;
    // The undo history lives above this layer too (Engine::changeStreamFromOutside).
    virtual void changeStreamFromOutside(
        Engine& engine, Config::PanoramaVideoSettings* video, Config::PanoramaVideoStream& stream,
        const std::function<void(Config::PanoramaVideoSettings*, Config::PanoramaVideoStream&)>& write) = 0;
    virtual void changeProjectFromOutside(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) = 0;
    virtual void fillInProject(Engine& engine, const std::function<void(Config::ProjectSettings&)>& write) = 0;

    std::string applicationName;
    std::string windowTitle;
    std::optional<std::string> titleOverride;
    std::string programDirectory;
    ApplicationType appKind = ApplicationType::Player;
    Config::MirnSettings settings;  // live: what the program uses and edits
    std::string settingsFilePath;
    Config::ProjectSettings projectSettings;
    Config::ProjectSettings savedProjectSettings;
    std::string projectPath;
    // The project file's bytes as they were last read or written here (unknown for a project
    // never read or saved): a save over a file whose bytes have changed since asks first.
    FileContent projectFileContent;
    // What the project file held that this build does not know (a newer build's fields): its
    // saves write them back where they stood.
    Config::KeptSettings projectKept;
    bool settingsChangeRequest = false;
    Config::ProjectSettings requestedProjectSettings;
    // Set once a requested settings change was applied, until the operator's next input (or
    // kProjectSettleS): what its rebuilt entities fill in meanwhile is not an edit.
    bool settingsChangeSettling = false;
    bool hotReload = false;
    double startTime = 0;
    int32_t frameCounter = 0;
    // What the widget set and the frame-transfer layer read from the program; the callables
    // reach the assembly, which never moves.
    WidgetServices widgetServices;
    // The log messages of the run, for the log console window; attached to the log at creation.
    GuiConsole console = GuiConsole::New::create();
    TransferServices transferServices;
    Texture defaultTexture;
    Texture defaultIdTexture;
    Slots slots;
};

}  // namespace Mirn
