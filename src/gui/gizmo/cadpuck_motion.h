#pragma once
// The six axes of a 3D mouse ("CAD puck") as its service delivers them: three translations,
// then three rotations, in device order and units. Implemented by the 3D mouse service; read by
// the gizmo and the desktop camera on the render thread.

namespace Mirn {

class CadPuckMotionSource {
public:
    virtual ~CadPuckMotionSource() = default;
    // Copies the latest motion (all six stay as last delivered by the device).
    virtual void getMotion(float motion[6]) const = 0;
};

}  // namespace Mirn
