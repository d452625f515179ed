#pragma once
// The way from a capture id to the frames behind it, as frame pacing and its panel walk it: the
// entity register's capture and owner under that id, the owner's stream record with the
// capture's stream id, and the transfer the capture serves that stream with.
// Render thread (the entity register's thread).

#include "utils/uuid.h"

namespace Mirn {

class EntityRegister;
class HasVideoCaptures;
class ImageTransferApi;
class VideoCaptureBase;
namespace Config {
struct PanoramaVideoStream;
}

struct CaptureStream {
    VideoCaptureBase* capture = nullptr;  // null: nothing registered under the id
    HasVideoCaptures* owner = nullptr;
    Config::PanoramaVideoStream* stream = nullptr;  // null without owner or without the stream
    ImageTransferApi* transfer = nullptr;           // null unless all of the above were found
};

CaptureStream find_capture_stream(const EntityRegister& entities, const Uuid& captureId);

}  // namespace Mirn
