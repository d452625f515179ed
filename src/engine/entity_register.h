#pragma once
// Mirn::EntityRegister: the engine's register of the video captures of the current scene, by
// capture id. This is the part the captures and the frame hand-over need (a capture and its
// image transfer by id, for frame group coherence and playtime masters); the entity lists,
// display names and streams join it with the scene and entity layer, which rebuilds it from the
// entity trees every frame. Render thread.

#include <map>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

class ImageTransferApi;
class VideoCaptureBase;

class EntityRegister {
public:
    // The transfer stays registered until unregistered (a capture removes itself when it goes).
    void registerCapture(const Uuid& captureId, ImageTransferApi* transfer);
    void unregisterCapture(const Uuid& captureId);
    // The image transfer of the capture with that id; null for the nil id and unknown ids.
    ImageTransferApi* findCaptureAndStream(const Uuid& captureId) const;

    // The capture object under its id (the nil id is never registered).
    void registerVideoCapture(const Uuid& captureId, VideoCaptureBase* capture);
    VideoCaptureBase* findVideoCapture(const Uuid& captureId) const;
    // The registered captures in id order.
    std::vector<VideoCaptureBase*> videoCaptures() const;
    // Removes every entry under the id (a capture's destructor calls it).
    void unregisterEntity(const Uuid& id);

private:
    std::map<Uuid, ImageTransferApi*> captures_;
    std::map<Uuid, VideoCaptureBase*> videoCaptures_;
};

}  // namespace Mirn
