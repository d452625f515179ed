#pragma once
// Mirn::CameraFps: the desktop camera kind. Entities test the draw context's camera for this
// kind; the off-screen passes use instances of their own as holders of a transform and a
// projection. The operator's navigation (first-person and orbit) is not part of it yet.
//
// Render thread only.

#include "camera/camera.h"

namespace Mirn {

class CameraFps : public Camera {
public:
    explicit CameraFps(Engine* engine);
    ~CameraFps() override;
};

}  // namespace Mirn
