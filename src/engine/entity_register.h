#pragma once
// Mirn::EntityRegister: the engine's register of the video captures of the current scene, by
// capture id. This is the part the frame hand-over needs (a capture's image transfer by id, for
// frame group coherence); the entity lists, display names and streams join it with the scene
// and entity layer. Render thread.

#include <map>

#include "utils/uuid.h"

namespace Mirn {

class ImageTransferApi;

class EntityRegister {
public:
    // The transfer stays registered until unregistered (a capture removes itself when it goes).
    void registerCapture(const Uuid& captureId, ImageTransferApi* transfer);
    void unregisterCapture(const Uuid& captureId);
    // The image transfer of the capture with that id; null for the nil id and unknown ids.
    ImageTransferApi* findCaptureAndStream(const Uuid& captureId) const;

private:
    std::map<Uuid, ImageTransferApi*> captures_;
};

}  // namespace Mirn
