#pragma once
// Interfaces that some entity kinds add beside Mirn::Entity (always their first base); code that
// needs one finds it with a dynamic cast from an entity pointer. Render thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "math/ray.h"
#include "math/vec.h"
#include "utils/uuid.h"

namespace Mirn {

class ImageTransferApi;
class RawRecorder;
class Texture;
class VideoCaptureBase;
namespace Config {
struct PanoramaVideoStream;
}

// What the entity register reads of one capture, told by the capture's owner (which knows the
// capture's class): its id (the stream record's uuid), its stream id (the record's id), the image
// transfer that serves that stream record and the back-end's display name ("RTSP", "Clone").
struct VideoCaptureInfo {
    VideoCaptureBase* capture = nullptr;
    Uuid captureId;
    int32_t streamId = 0;
    ImageTransferApi* imageTransfer = nullptr;
    const char* backendName = "";
};

// An entity that owns video captures (panorama video, remote streamer, cubemap, persistence
// map, virtual camera, video composition).
class HasVideoCaptures {
public:
    virtual ~HasVideoCaptures() = default;
    virtual std::vector<VideoCaptureBase*> getVideoCaptures() = 0;
    virtual VideoCaptureBase* getVideoCaptureByStreamId(int32_t streamId) = 0;  // null when none
    virtual std::string getEntityName() = 0;
    virtual Uuid getEntityUuid() = 0;
    virtual std::vector<Config::PanoramaVideoStream*> getStreams() = 0;  // the stream records
    virtual bool hasVideoCaptures() = 0;                                   // the capture set exists
    // One entry per capture, in the order of getVideoCaptures.
    virtual std::vector<VideoCaptureInfo> describeVideoCaptures() = 0;
};

// An entity with a raw recorder (panorama video, remote streamer, plug-in entity, remote
// stitched video).
class HasRawRecorder {
public:
    virtual ~HasRawRecorder() = default;
    virtual RawRecorder* getRawRecorder() = 0;
};

// A picture read back from the GPU: RGB, 3 bytes per pixel, owned by the entity.
struct DownloadedPicture {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

enum class DownloadedRayStatus : int32_t { valid = 0, notSupported = 1 };

struct DownloadedImageRay {
    DownloadedRayStatus status = DownloadedRayStatus::notSupported;
    Ray ray;  // zero unless the status is valid
};

// The textures an entity renders for read-back. The numbers are the texture index that image
// transfer consumers ask for; other indices name no texture.
enum class DownloadTextureKind : int32_t {
    picture = 0,   // the mono or left-eye picture
    rightEye = 1,  // the right-eye picture of a stereo project
};

// An entity that renders a picture for read-back (virtual camera, cubemap, persistence map,
// panorama video); its virtual camera capture hands that texture out as a stream.
class HasDownloader {
public:
    virtual ~HasDownloader() = default;
    // The texture rendered for read-back of that kind; empty when the entity offers none.
    virtual Texture getDownloadTexture(DownloadTextureKind kind) = 0;
    // Asks for read-back over the next frames; the latest complete image, or empty.
    virtual DownloadedPicture getDownloadedImage() = 0;
    virtual DownloadedImageRay getRayForDownloadedImageCoord(Vec2 coord) = 0;
};

}  // namespace Mirn
