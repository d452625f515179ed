#include "entity/panorama/stitched_params_cache.h"

namespace Mirn {

std::unique_ptr<StitchedParamsCache> StitchedParamsCache::create(Engine* engine) {
    auto cache = std::make_unique<StitchedParamsCache>();
    cache->engine = engine;
    return cache;
}

void StitchedParamsCache::destroy(std::unique_ptr<StitchedParamsCache>& cache) { cache.reset(); }

void StitchedParamsCache::replace(std::unique_ptr<StitchedParamsCache>& cache,
                                  std::unique_ptr<StitchedParamsCache> next) {
    cache = std::move(next);
}

}  // namespace Mirn
