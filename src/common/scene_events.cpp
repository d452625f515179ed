/*
 * Writers fill one list while readers search the other, so the answer of has() cannot change until
 * endFrame().
 */
#include "common/scene_events.h"

#include <algorithm>

namespace Mirn {

void SceneEvents::raise(int32_t id) {
    if (std::find(raised_.begin(), raised_.end(), id) == raised_.end()) raised_.push_back(id);
}

bool SceneEvents::has(int32_t id) const { return std::find(visible_.begin(), visible_.end(), id) != visible_.end(); }

void SceneEvents::endFrame() {
    visible_ = raised_;
    raised_.clear();
}

}  // namespace Mirn
