#pragma once
// Mirn::PluginApiState: what one plug-in entity holds for its plug-in beyond the instance
// pointer: the resources the host functions made for it (images, fonts, shaders, textures held
// for the frame), the callbacks it registered, the state saved across a library reload, the
// crash flags and the thread that replays its recorded data.
//
// Render thread, except the playback thread (reads only what it was handed at start and the run
// flag) and the capture threads that call registered image callbacks under each record's lock.
// The trap: stop() must run before the plug-in's instance or library goes away: it joins the
// playback thread and disconnects every callback record the manager may still hold.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphics/im_draw/im_draw_font.h"
#include "graphics/im_draw/im_draw_shader.h"
#include "graphics/texture/texture.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

class Engine;
class RemoteCalibration;
namespace Config {
struct CameraRigSettings;
struct EntitySettings;
}

// The 13 values of the published desktop camera state (CameraRequests::getCameraState):
// position, yaw, pitch, fov, focus point, theta, phi, r, orbit fov, speed.
inline constexpr int kCameraStateValues = 13;

// A move of the desktop camera that the plug-in started (animate_camera_to): each update of the
// entity moves the first six values from start towards target; it ends at the target or as soon
// as the published state differs from the one it last applied (the operator moved the camera).
struct PluginCameraTransition {
    bool active = false;
    float start[kCameraStateValues] = {};
    float target[kCameraStateValues] = {};
    float lastApplied[kCameraStateValues] = {};
    float duration = 0;  // seconds
    double startTime = 0;
};

// One (remote streamer, stitched video) pair whose calibration the plug-in fetches: the pair as
// the source keeps it (a nil streamer becomes the first remote streamer found), the source, the
// last rig that arrived and whether the plug-in has not taken it yet.
struct PluginRemoteCalibrationState {
    Uuid streamer;
    Uuid video;
    std::unique_ptr<RemoteCalibration> source;
    std::unique_ptr<Config::CameraRigSettings> rig;
    bool newData = false;

    PluginRemoteCalibrationState();
    ~PluginRemoteCalibrationState();
    PluginRemoteCalibrationState(PluginRemoteCalibrationState&&) noexcept;
};

struct PluginApiState {
    std::string typeId;
    Engine* engine = nullptr;
    void* instance = nullptr;
    RawRecorder rawRecorder;  // empty unless the registration replays recorded data
    std::atomic<bool> playbackRun{true};  // cleared by stop, never set again
    std::thread playbackThread;
    std::vector<SharedImageCallback> imageCallbacks;
    std::vector<SharedShutdownCallback> shutdownCallbacks;
    std::vector<Texture> frameTextures;  // kept alive until the next update
    uint32_t generation = 0;             // of the registration last initialised
    bool initialised = false;
    std::unordered_map<uint32_t, Texture> images;
    std::unordered_set<uint32_t> opaqueImages;  // images last uploaded as opaque: drawn unblended
    std::unordered_map<uint32_t, ImDrawFont> fonts;
    std::unordered_map<uint32_t, ImDrawShader> shaders;
    std::vector<uint8_t> savedState;
    bool global = false;
    bool crashed = false;
    bool crashReported = false;  // set_has_crashed: the plug-in still gets save_state and shutdown
    std::string crashTitle;
    PluginCameraTransition cameraTransition;
    std::set<std::string> refusalsLogged;  // host functions whose invalid call was logged
    // Entity settings texts a plug-in asked to import as scenes this frame; imported once every
    // scene of the frame was updated (a scene added in the middle of the walk would move the
    // records the entities point into).
    std::vector<std::string> pendingSceneImports;
    // Keyed by the two uuid texts, streamer first; they live as long as the entity.
    std::unordered_map<std::string, PluginRemoteCalibrationState> remoteCalibrations;

    PluginApiState() = default;
    ~PluginApiState() { stop(); }
    PluginApiState(const PluginApiState&) = delete;
    PluginApiState& operator=(const PluginApiState&) = delete;

    // The state of the pair, made on first use with a source of the engine (its request due).
    PluginRemoteCalibrationState& remoteCalibration(Engine& engine, const Uuid& streamer, const Uuid& video);
    // Ends recorded-data playback (the run flag stays cleared) and disconnects the callbacks.
    void stop();
    // Starts replaying the settings' recording_path when the registration has playback_data and
    // the run flag is still set; a running playback is stopped first.
    void startRecordedDataPlayback(const Config::EntitySettings& settings, const RegisteredEntityType* registration);
};

}  // namespace Mirn
