#include "camera/camera_fps.h"

namespace Mirn {

CameraFps::CameraFps(Engine* engine) : Camera(engine) {}

CameraFps::~CameraFps() = default;

}  // namespace Mirn
