/*
 * A request adds itself to its camera's count when created and takes itself off when destroyed,
 * locking the weak handle only for the length of each call.
 */
#include "scene/open_vr_front_camera.h"

namespace Mirn {

OpenVrFrontFacingCameraRequest::OpenVrFrontFacingCameraRequest(std::weak_ptr<OpenVrFrontFacingCameraInternalApi> camera)
    : camera_(std::move(camera)) {
    if (auto c = camera_.lock()) c->addRequest();
}

OpenVrFrontFacingCameraRequest::~OpenVrFrontFacingCameraRequest() {
    if (auto c = camera_.lock()) c->removeRequest();
}

OpenVrCameraFrame OpenVrFrontFacingCameraRequest::getFrame() const {
    if (auto c = camera_.lock()) return c->getFrame();
    return OpenVrCameraFrame{};
}

}  // namespace Mirn
