#pragma once
// What the plug-in host and the remote calibration keep while they fetch the stitched parameters
// of a remote stitched video: the timers that pace the two kinds of request, the stitched videos
// the peer offers, and whether the chosen video's configuration is still wanted. The fetching
// belongs to its owner; this is only the state it keeps between frames. Render thread only.

#include <memory>
#include <vector>

#include "generated_settings/remote_entity_settings.h"
#include "utils/timer.h"

namespace Mirn {

class Engine;

struct StitchedParamsCache {
    Engine* engine = nullptr;
    Timer configRequestTimer;  // paces request_config_message
    Timer listRequestTimer;    // paces list_available_message
    std::vector<Config::RemoteEntityAvailableEntity> availableEntities;
    bool requestPending = true;  // configuration requests are sent while set

    // A new cache with both timers started now and nothing on offer yet.
    static std::unique_ptr<StitchedParamsCache> create(Engine* engine);
    // Frees the held cache (an empty pointer is fine).
    static void destroy(std::unique_ptr<StitchedParamsCache>& cache);
    // Frees the held cache and takes `next` (either may be empty).
    static void replace(std::unique_ptr<StitchedParamsCache>& cache, std::unique_ptr<StitchedParamsCache> next);
};

}  // namespace Mirn
