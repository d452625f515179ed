#pragma once
// The plug-in host's hooks into the entity kinds above it (plugin_upper_hooks.cpp) and the scene
// requests on those kinds (plugin_scene_requests.cpp), set into the plug-in manager's host hooks
// when the engine is assembled. Render thread.

#include <cstdint>

namespace Mirn {

class Engine;
class Entity;
struct PluginHostHooks;

void add_upper_plugin_hooks(PluginHostHooks& hooks);

// A scene request of a kind on entities above the host, on the caller's request record (fields
// from byte 16). Answers the request's status; 2 for a kind it does not know.
int32_t upper_scene_request(Engine& engine, Entity* caller, int32_t kind, bool write, uint8_t* record);

}  // namespace Mirn
