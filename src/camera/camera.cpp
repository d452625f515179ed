#include "camera/camera.h"

#include "math/mat4.h"

namespace Mirn {

Camera::Camera(Engine* engine) : engine_(engine) {}

Camera::~Camera() = default;

Mat4 Camera::getViewProjection() const { return mat4_mul(projection_, mat4_inverse(transform_)); }

}  // namespace Mirn
