// The engine's accessors: they read the state and slot addresses of Engine::Core and nothing of
// the assembly, so every layer above this library may call them.

#include "engine/engine.h"

#include <imgui.h>

#include "common/color_format.h"
#include "common/cuda/cuda_device.h"
#include "engine/engine_core.h"
#include "network/com_channel_manager.h"
#include "utils/chrono.h"
#include "window/window.h"

namespace Mirn {

// Nearly everything here goes through the one pointer core_, which this constructor leaves null:
// operator bool is then false, and the members that read core_ do so without a check, so they need
// an engine that holds a core. Plain state is read from the core itself, while a service accessor
// follows an address in core_->slots to the slot. The GUI key queries join ImGui's current context
// with the window slot, and changes to streams or the project are passed on to the core together
// with this engine.
Engine::Engine() = default;

const std::string& Engine::programDirectory() const { return core_->programDirectory; }
std::string Engine::docsDirectory() const { return core_->widgetServices.docsDirectory(); }
ApplicationType Engine::appKind() const { return core_->appKind; }
Config::MirnSettings& Engine::settings() { return core_->settings; }
Config::ProjectSettings& Engine::projectSettings() { return core_->projectSettings; }
Config::ProjectSettings& Engine::savedProjectSettings() { return core_->savedProjectSettings; }
const std::string& Engine::projectPath() const { return core_->projectPath; }
std::string Engine::projectDirectory() const { return core_->widgetServices.projectDirectory(); }
const std::string& Engine::settingsFilePath() const { return core_->settingsFilePath; }
const WidgetServices& Engine::widgetServices() const { return core_->widgetServices; }
GuiConsole& Engine::console() { return core_->console; }
const std::string& Engine::windowTitle() const { return core_->windowTitle; }
const std::string& Engine::applicationName() const { return core_->applicationName; }
bool Engine::isHotReloadEnabled() const { return core_->hotReload; }
int32_t Engine::frameCount() const { return core_->frameCounter; }
void Engine::setAppKind(ApplicationType kind) { core_->appKind = kind; }
void Engine::setProjectPath(const std::string& path) { core_->projectPath = path; }

double Engine::secondsSinceStart() const {
    const double s = time_now_s() - core_->startTime;
    // Cuts the value to whole nanoseconds: the cast to an integer drops the fraction, so
    // 1.2345678919 s becomes 1234567891 and comes back as 1.234567891.
    return static_cast<double>(static_cast<int64_t>(s * 1e9)) / 1e9;
}

// Touches only the override, not the string that windowTitle() returns. An empty text is not null,
// so it is stored as an override too.
void Engine::setWindowTitle(const char* title) {
    if (title == nullptr) {
        core_->titleOverride.reset();
    } else {
        // The text is copied, so the caller's buffer may go after the call.
        core_->titleOverride = std::string(title);
    }
}

// Reads the live project settings at each call, so a changed format shows in the next one. The
// code that the helper returns is cast as it is: its numbers must agree with the values of
// TextureFormat.
TextureFormat Engine::renderPixelFormat() {
    return static_cast<TextureFormat>(
        render_pixel_format_texture_code(core_->projectSettings.stream_settings.render_pixel_format));
}

void Engine::endComChannelFrame() {
    // The reference binds to the slot itself and the condition then tests the service in it, so an
    // engine without com channels skips the step.
    if (ComChannelManager& channels = comChannelManager()) channels.submitFrame();
}

bool Engine::isKeyboardFreeForShortcuts() {
    // A text field of the interface that had the keyboard in the last GUI frame takes the keys:
    // digits typed into it must not switch scenes, and Ctrl+Z undoes the typing, not the project.
    return ImGui::GetCurrentContext() == nullptr || !ImGui::GetIO().WantTextInput;
}

// The checks run from cheap refusals to the count: a context, a window that takes input, a key
// that is down, the modifiers as asked. Only then does a fresh press count as 1, and a key held
// from an earlier frame as the repeats the window reports.
int32_t Engine::guiKeyPressCount(int32_t key, int32_t ctrl, int32_t shift) {
    if (ImGui::GetCurrentContext() == nullptr) return 0;
    if (window().valid() && window().isInputSuppressed()) return 0;  // the window's own keys are off
    const ImGuiIO& io = ImGui::GetIO();
    // The range is tested before the key is used as an index: an unknown key such as -1 gives 0
    // instead of a read outside the array.
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown) || !io.KeysDown[key]) return 0;
    // A requirement other than kModifierAny compares two truths: kModifierHeld with the key down
    // is true == true and passes, kModifierHeld with it up fails, and any other value passes only
    // with the modifier up.
    auto holds = [](int32_t want, bool down) { return want == kModifierAny || (want == kModifierHeld) == down; };
    // Alt and Super have no parameter: either one held refuses the key, whatever was asked for
    // Ctrl and Shift.
    if (!holds(ctrl, io.KeyCtrl) || !holds(shift, io.KeyShift) || io.KeyAlt || io.KeySuper) return 0;
    // ImGui sets the duration to exactly 0 in the frame the key goes down, keeps it negative while
    // the key is up and adds the frame time afterwards, so the exact comparison holds for one
    // frame per press.
    if (io.KeysDownDuration[key] == 0.0f) return 1;  // went down in this frame
    // Repeats are known to the window alone; without a valid one a held key gives 0 after its
    // first frame.
    return window().valid() ? window().guiKeyRepeats(key) : 0;
}

bool Engine::isGuiKeyPressed(int32_t key, int32_t ctrl, int32_t shift) {
    // A press, not a repeat: a held Delete removes one entity, not one a repeat.
    const ImGuiIO* io = ImGui::GetCurrentContext() != nullptr ? &ImGui::GetIO() : nullptr;
    // The null and range tests stand first because the duration is indexed here, before
    // guiKeyPressCount makes its own checks. The zero duration shuts out repeats: a held key with
    // 3 repeats in this frame counts 3 there but is false here. The call adds the modifier and
    // suppressed-input rules.
    return io != nullptr && key >= 0 && key < IM_ARRAYSIZE(io->KeysDown) && io->KeysDownDuration[key] == 0.0f &&
           guiKeyPressCount(key, ctrl, shift) > 0;
}

int32_t Engine::guiFrameCount() { return ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0; }

bool Engine::sceneEventRaised(int32_t id) { return core_->sceneEventRaised(id); }
void Engine::changeStreamFromOutside(Config::PanoramaVideoStream& stream,
                                     const std::function<void(Config::PanoramaVideoStream&)>& write) {
    // The null video tells the core that only the stream is concerned, and the adapter drops that
    // argument. It holds `write` by reference, so it is good only while this call runs.
    core_->changeStreamFromOutside(*this, nullptr, stream,
                                   [&write](Config::PanoramaVideoSettings*, Config::PanoramaVideoStream& to) { write(to); });
}
void Engine::changeStreamAndVideoFromOutside(
    Config::PanoramaVideoSettings& video, Config::PanoramaVideoStream& stream,
    const std::function<void(Config::PanoramaVideoSettings&, Config::PanoramaVideoStream&)>& write) {
    core_->changeStreamFromOutside(*this, &video, stream,
                                   [&write](Config::PanoramaVideoSettings* in, Config::PanoramaVideoStream& to) {
                                       // Where the core passes no video, `write` is not called at
                                       // all, since it takes the video by reference.
                                       if (in != nullptr) write(*in, to);
                                   });
}
void Engine::changeProjectFromOutside(const std::function<void(Config::ProjectSettings&)>& write) {
    core_->changeProjectFromOutside(*this, write);
}
void Engine::fillInProject(const std::function<void(Config::ProjectSettings&)>& write) {
    core_->fillInProject(*this, write);
}
void Engine::raiseSceneEvent(int32_t id) { core_->raiseSceneEvent(id); }

// There is room for one request: the whole record is copied, and a second request made before the
// first is applied replaces it.
void Engine::requestProjectSettingsChange(const Config::ProjectSettings& settings) {
    core_->settingsChangeRequest = true;
    core_->requestedProjectSettings = settings;
}

bool Engine::isProjectSettingsChangePending() const { return core_->settingsChangeRequest; }
// Points at the stored request itself, so a caller can still amend it before it is applied. The
// record outlives the flag, so ask again each time instead of keeping the pointer.
Config::ProjectSettings* Engine::pendingProjectSettingsChange() {
    return core_->settingsChangeRequest ? &core_->requestedProjectSettings : nullptr;
}
bool Engine::isProjectSettingsChangeSettling() const { return core_->settingsChangeSettling; }

TransferServices Engine::transferServices() { return core_->transferServices; }

Texture Engine::defaultTexture() { return core_->defaultTexture; }
CudaDevice& Engine::cudaDevice() { return *core_->slots.cudaDevice; }
// Asks the device in the slot, so an empty device answers false; the slot's address must be set
// all the same.
bool Engine::hasCudaDevice() { return core_->slots.cudaDevice->isValid(); }
TensorRt& Engine::tensorRt() { return *core_->slots.tensorRt; }
Texture Engine::defaultIdTexture() { return core_->defaultIdTexture; }

// The accessors from here on return the slot even when the service in it is empty, so a caller
// that can meet an empty one tests it first.
ConfiguratorServer& Engine::configuratorServer() { return *core_->slots.configuratorServer; }
Window& Engine::window() { return *core_->slots.window; }
FileWatcher& Engine::fileWatcher() { return *core_->slots.fileWatcher; }
MeshFactory& Engine::meshFactory() { return *core_->slots.meshFactory; }
ShaderFactory& Engine::shaderFactory() { return *core_->slots.shaderFactory; }
TextureFactory& Engine::textureFactory() { return *core_->slots.textureFactory; }
CubemapBackground& Engine::cubemapBackground() { return *core_->slots.cubemapBackground; }
CameraRequests& Engine::cameraRequests() { return *core_->slots.cameraRequests; }
SceneManager& Engine::sceneManager() { return *core_->slots.sceneManager; }
VideoPackingState& Engine::videoPackingState() { return *core_->slots.videoPackingState; }
BandwidthMode& Engine::bandwidthMode() { return *core_->slots.bandwidthMode; }
LibraryManager& Engine::libraryManager() { return *core_->slots.libraryManager; }
InputSync& Engine::inputSync() { return *core_->slots.inputSync; }
GlAsyncWorker& Engine::glAsyncWorker() { return *core_->slots.glAsyncWorker; }
ComChannelManager& Engine::comChannelManager() { return *core_->slots.comChannelManager; }
RemoteEntityServer& Engine::remoteEntityServer() { return *core_->slots.remoteEntityServer; }
PluginManager& Engine::pluginManager() { return *core_->slots.pluginManager; }
PlaybackControls& Engine::playbackControls() { return *core_->slots.playbackControls; }
AudioSystem& Engine::audioSystem() { return *core_->slots.audioSystem; }
RecordingManager& Engine::recordingManager() { return *core_->slots.recordingManager; }
RecordingScenesApi& Engine::recordingScenes() { return *core_->slots.recordingScenes; }
FaultHandler& Engine::faultHandler() { return *core_->slots.faultHandler; }
Statistics& Engine::statistics() { return *core_->slots.statistics; }
UndoHistory& Engine::undoHistory() { return *core_->slots.undoHistory; }
GuiManager& Engine::guiManager() { return *core_->slots.guiManager; }
PrintScreen& Engine::printScreen() { return *core_->slots.printScreen; }
UuidStringMap& Engine::uuidStringMap() { return *core_->slots.uuidStringMap; }
UuidPriorityTable& Engine::uuidPriorityTable() { return *core_->slots.uuidPriorityTable; }
EntityRegister& Engine::entityRegister() { return *core_->slots.entityRegister; }
EntityKindRegistry& Engine::entityKinds() { return *core_->slots.entityKinds; }
CaptureKindRegistry& Engine::captureKinds() { return *core_->slots.captureKinds; }
DshowDeviceList& Engine::dshowDeviceList() { return *core_->slots.dshowDeviceList; }
NdiDeviceList& Engine::ndiDeviceList() { return *core_->slots.ndiDeviceList; }
Transport::NetworkManagers& Engine::networkManagers() { return *core_->slots.networkManagers; }
SdlManager& Engine::sdlManager() { return *core_->slots.sdlManager; }
// Returns the owning pointer itself: resetting or assigning it destroys the open device, and it
// must be tested for null before use.
std::unique_ptr<ForceFeedback>& Engine::forceFeedback() { return *core_->slots.forceFeedback; }
CadPuckManager& Engine::cadPuckManager() { return *core_->slots.cadPuckManager; }
// Unlike its neighbours this passes on the stored pointer without following it, so a null reaches
// the caller.
const CadPuckMotionSource* Engine::cadPuckMotion() { return core_->slots.cadPuckMotion; }
IdsDeviceList& Engine::idsDeviceList() { return *core_->slots.idsDeviceList; }
DeviceDiscover& Engine::deviceDiscover() { return *core_->slots.deviceDiscover; }

}  // namespace Mirn
