#pragma once
// Mirn::Camera: what every camera through which the scene is seen holds, its camera-to-world
// transform and its projection. Column 0 of the transform is the camera's right axis, column 1
// its up axis, column 2 its back axis (the camera looks along minus column 2), column 3 its
// position. Entities find the drawing camera on the draw context; off-screen passes (light
// probes, environment cubes) keep a camera of their own only to carry their transform there.
//
// Render thread only; no locks.

#include "math/vec.h"

namespace Mirn {

class Engine;

class Camera {
public:
    // Both matrices start as the identity. The engine is not owned and may be null.
    explicit Camera(Engine* engine);
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    Engine* getEngine() const { return engine_; }
    void setTransform(const Mat4& transform) { transform_ = transform; }
    const Mat4& getTransform() const { return transform_; }
    void setProjection(const Mat4& projection) { projection_ = projection; }
    const Mat4& getProjection() const { return projection_; }
    // projection x inverse(transform); a singular transform inverts to the identity.
    Mat4 getViewProjection() const;

private:
    Engine* engine_ = nullptr;
    Mat4 transform_ = mat4_identity();
    Mat4 projection_ = mat4_identity();
};

}  // namespace Mirn
