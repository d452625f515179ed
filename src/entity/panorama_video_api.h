#pragma once
// The faces other code uses to reach a panorama video entity (captures, settings, renderer) and
// an entity whose picture can be read back; found with a dynamic cast from an entity pointer.
// Render thread only.

#include <cstdint>

#include "entity/entity_mixins.h"
#include "graphics/texture/texture.h"
#include "math/ray.h"

namespace Mirn {

class VideoRenderer;
namespace Config {
struct PanoramaVideoSettings;
}

// What a rebuilt stitched renderer does with the views it adds for streams that had none.
enum class NewViewLayout : int32_t {
    keepPlace = 0,    // at the origin, unrotated
    arrangeRing = 1,  // the whole rig laid out anew in a ring
};

class PanoramaVideoApi : public HasVideoCaptures {
public:
    virtual Config::PanoramaVideoSettings* getPanoramaVideoSettings() = 0;
    virtual VideoRenderer* getVideoRenderer() = 0;  // null when none could be built
    // Builds the renderer again from the settings.
    virtual void recreateVideoRenderer(NewViewLayout layout) = 0;
    // Gives every capture the renderer's frame cache; capture back-ends call it right after they
    // replace their image transfer.
    virtual void attachFrameCacheManagers() = 0;
};

}  // namespace Mirn
