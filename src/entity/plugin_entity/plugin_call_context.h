#pragma once
// Mirn::PluginCallContext: how the host functions of the phase records find their caller. The
// host functions receive only what the plug-in passes, so before each phase callback the plug-in
// entity fills this per-thread record (the entity, its options, the shared parameter map, and for
// some phases the update context, GUI parameters, draw list and frame textures) and clears it
// right after. PluginCallScope does both, and finds the engine services that trivial getters
// read (so a getter pays one thread-local read and one test, not a walk through the engine).
//
// Thread-local: a plug-in thread of its own sees an empty context, so host functions called
// outside a phase find no entity and do nothing. Calls nest (a host function that creates a
// plug-in entity runs that entity's init inside the caller's phase): the scope restores the
// outer record.

#include <cstdint>
#include <vector>

#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

class CameraRequests;
class Engine;
class ImDraw;
class PluginEntity;
class SceneManager;
struct SceneId;
class Texture;
struct GuiParameters;
struct UpdateContext;
namespace Config {
struct PanoramaVideoStream;
struct PluginEntitySettingsEntry;
}

struct PluginCallContext {
    PluginEntity* entity = nullptr;
    Engine* engine = nullptr;  // the entity's, while it is a running engine
    std::vector<Config::PluginEntitySettingsEntry>* options = nullptr;
    // A video source's phase call: the stream whose capture record holds `options`, and the
    // source's engine, which writes them as the source's report (Engine::changeStreamFromOutside).
    Config::PanoramaVideoStream* sourceStream = nullptr;
    Engine* sourceEngine = nullptr;
    PluginParamMap* pluginParams = nullptr;
    UpdateContext* updateContext = nullptr;  // update only
    GuiParameters* guiParameters = nullptr;  // gui only
    ImDraw* imDraw = nullptr;                // update only
    std::vector<Texture>* frameTextures = nullptr;  // update and draw
    // Set by PluginCallScope when the call has an entity and an engine and the engine has the
    // service (services live as long as their engine, which outlives the call).
    CameraRequests* cameraRequests = nullptr;
    SceneManager* sceneManager = nullptr;
    // The values behind the trivial getters, read in place (set with their service).
    const int32_t* cameraMode = nullptr;
    const SceneId* activeSceneIndex = nullptr;
};

// The calling thread's record (all null outside a phase call). Inline: every host function reads
// it first, and a plug-in may call trivial getters thousands of times a frame.
inline thread_local PluginCallContext t_pluginCallContext;
inline PluginCallContext& plugin_call_context() { return t_pluginCallContext; }

class PluginCallScope {
public:
    explicit PluginCallScope(const PluginCallContext& context);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope&) = delete;
    PluginCallScope& operator=(const PluginCallScope&) = delete;

private:
    PluginCallContext outer_;
};

}  // namespace Mirn
