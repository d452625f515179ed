// The refusal of invalid host-function calls, the thread check of the phase functions and the
// size-query text convention.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::plugin_host {

// Always returns false, so a caller can write `return refuse(...)`. The log key is the function
// name alone: a second refusal of the same function for another reason is not logged.
bool refuse(const char* function, const char* why) {
    // caller() is asked only on the render thread; elsewhere the refusal falls through to the
    // process-wide set below, which needs the mutex because several threads may arrive there at
    // once.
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

// Capacity counts the terminating zero. For "abcdef" a null buf gives 7; a buffer of 4 gets n = 4,
// that is "abc" and the zero, with *capacity 4. A text that is cut still answers true.
bool copy_size_query_text(const char* function, const std::string& text, char* buf, int32_t* capacity, bool emptyText) {
    if (capacity == nullptr) return refuse(function, "null capacity");
    if (text.empty() && !emptyText) return false;
    const int32_t length = MIRN_CAST(int32_t, text.size());
    if (buf == nullptr) {
        *capacity = length + 1;
        return true;
    }
    // At least one byte is needed for the terminator; with 0 the copy length n - 1 would be
    // negative.
    if (*capacity < 1) return refuse(function, "capacity below 1");
    const int32_t n = std::min(length + 1, *capacity);
    std::memcpy(buf, text.data(), static_cast<size_t>(n - 1));
    buf[n - 1] = '\0';
    *capacity = n;
    return true;
}

PluginEntity* refuse_outside_phase(const char* function) {
    refuse(function, get_thread_role() != kThreadRender ? "called outside the render thread" : "called outside a phase call");
    return nullptr;
}

Engine* refuse_without_engine(const char* function) {
    refuse(function, "no engine");
    return nullptr;
}

CameraRequests* refuse_without_camera_requests(const char* function) {
    // The missing service is given as the reason only when phase_engine yields an engine, so a
    // call that fails earlier is not blamed on the service.
    if (phase_engine(function) != nullptr) refuse(function, "no camera request service");
    return nullptr;
}

SceneManager* refuse_without_scene_manager(const char* function) {
    if (phase_engine(function) != nullptr) refuse(function, "no scene manager");
    return nullptr;
}

}  // namespace Mirn::plugin_host
