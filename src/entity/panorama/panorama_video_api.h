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

class PanoramaVideoApi : public HasVideoCaptures {
public:
    virtual Config::PanoramaVideoSettings* getPanoramaVideoSettings() = 0;
    virtual VideoRenderer* getVideoRenderer() = 0;  // null when none could be built
    // Builds the renderer again from the settings (the flag lays out a new rig's cameras).
    virtual void recreateVideoRenderer(int32_t flag) = 0;
    // Gives every capture the renderer's frame cache; capture back-ends call it right after they
    // replace their image transfer.
    virtual void attachFrameCacheManagers() = 0;
};

// A picture read back from the GPU: RGB, 3 bytes per pixel, owned by the entity.
struct DownloadedPicture {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

struct DownloadedImageRay {
    int32_t status = 1;  // 0: the ray is valid; 1: not supported
    Ray ray;
};

class HasDownloader {
public:
    virtual ~HasDownloader() = default;
    // Empty when `flag` is non-zero.
    virtual Texture getDownloadTexture(int32_t flag) = 0;
    // Asks for read-back over the next frames; the latest complete image, or empty.
    virtual DownloadedPicture getDownloadedImage() = 0;
    virtual DownloadedImageRay getRayForDownloadedImageCoord(Vec2 coord) = 0;
};

}  // namespace Mirn
