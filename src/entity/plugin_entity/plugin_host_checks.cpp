// The refusal of invalid host-function calls and the thread check of the phase functions.

#include <mutex>
#include <set>
#include <string>

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::plugin_host {

bool refuse(const char* function, const char* why) {
    PluginEntity* entity = get_thread_role() == kThreadRender ? caller() : nullptr;
    if (entity != nullptr) {
        // Once per function for each plug-in entity.
        if (!entity->apiState().refusalsLogged.insert(function).second) return false;
        MIRN_LOG_WARN("Plugin %s: %s refused: %s (logged once)", entity->typeId().c_str(), function, why);
        return false;
    }
    // No caller to name (a thread of the plug-in's own): once per function in the process.
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!logged.insert(function).second) return false;
    }
    MIRN_LOG_WARN("Plugin host function %s refused: %s (logged once)", function, why);
    return false;
}

PluginEntity* refuse_outside_phase(const char* function) {
    refuse(function, get_thread_role() != kThreadRender ? "called outside the render thread" : "called outside a phase call");
    return nullptr;
}

Engine* refuse_without_engine(const char* function) {
    refuse(function, "no engine");
    return nullptr;
}

}  // namespace Mirn::plugin_host
