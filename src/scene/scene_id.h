#pragma once
// Mirn::SceneId: the index of a scene, the `scene_id` of its project record. Not a position:
// indices keep their value when scenes move, and a removed scene's index is never given again
// within a project (new ones come from the project's next_scene_id). -1 is the invalid index.

#include <cstdint>

namespace Mirn {

struct SceneId {
    int32_t value = -1;

    constexpr SceneId() = default;
    constexpr explicit SceneId(int32_t v) : value(v) {}
    static constexpr SceneId invalid() { return SceneId(); }
    constexpr bool isValid() const { return value != -1; }
    constexpr bool operator==(const SceneId&) const = default;
};

}  // namespace Mirn
