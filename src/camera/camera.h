#pragma once
// Mirn::Camera: the base of every camera through which the scene is seen. It holds the
// camera-to-world transform and the projection, and owns the one routine that draws a scene for
// a view: clear the target, set the viewport, build the view's draw context, then the
// background, the entity tree, the scene's draw list, the overlays and, over everything, the
// gizmo. Column 0 of the transform is the camera's right axis, column 1 its up axis, column 2 its
// back axis (the camera looks along minus column 2), column 3 its position. Projections use
// reversed depth (1 at the near plane, 0 at infinity) with the render thread's greater-than test.
//
// Off-screen passes (light probes, environment cubes) keep a camera only to carry their
// transform on the draw context; they never call its drawing routines.
//
// Render thread only, with the OpenGL context current; no locks. The engine may be null (tests,
// off-screen holders): the drawing routines then use the settings' defaults and no window.

#include <cstdint>

#include "engine/engine.h"
#include "math/ray.h"
#include "math/vec.h"

namespace Mirn {

class ImDrawContext;
class Scene;
class SceneEventsApi;
struct DrawContext;

// What the render thread hands every camera's update once per frame.
struct CameraUpdateArgs {
    double deltaTime = 0;                // seconds since the previous frame
    SceneEventsApi* events = nullptr;    // the active scene's events (null: none raised)
    bool pointerOverScene = false;       // the mouse is over the scene, not over a GUI window
    int32_t width = 1, height = 1;       // pixels of the area the scene is shown in, each >= 1
};

class Camera {
public:
    // Both matrices start as the identity. The engine is not owned and may be null.
    explicit Camera(Engine* engine);
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Per-frame input and movement; the base has none.
    virtual void update(const CameraUpdateArgs& args);
    // The camera's settings panel; the base draws nothing.
    virtual void drawGui();
    // Clears the current target with clearColour (see clearTarget), then draws the view into the
    // whole window.
    virtual void drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour);
    // The ray under the mouse cursor. pixelOffset shifts the view's origin (the render thread
    // passes minus the sidebar width and toolbar height while the GUI shrinks the view).
    virtual Ray screenPointToRay(Vec2 pixelOffset);
    // The primary pointer: the window's left mouse button (pressed this frame, held now).
    virtual PointerButtons getPointerButtons();
    // Drawn before the scene and after it (with its draw list); the base draws nothing.
    virtual void drawBackground(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                                const Mat4& viewProjection);
    virtual void drawOverlays(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                              const Mat4& viewProjection);

    Engine* getEngine() const { return engine_; }
    void setTransform(const Mat4& transform) { transform_ = transform; }
    const Mat4& getTransform() const { return transform_; }
    void setProjection(const Mat4& projection) { projection_ = projection; }
    const Mat4& getProjection() const { return projection_; }
    // projection x inverse(transform); a singular transform inverts to the identity.
    Mat4 getViewProjection() const;
    // From the camera's position along its view direction (minus column 2, not renormalised).
    Ray getForwardRay() const;

    // Sets the clear colour and clears colour, depth and stencil: both back buffers with
    // quad-buffer stereo (`use_3d`); with automatic video packing and an off-screen target bound,
    // colour attachment 0 and the video-placement ids of attachment 1 (to zero), leaving only
    // attachment 0 selected for drawing.
    void clearTarget(Vec4 clearColour);
    // Draws the scene into the viewport (x, y, width, height; GL pixels from the lower left):
    // one pass for the project's `camera_eye`, or a pass per eye with quad-buffer stereo.
    // `depthCleared`: the bound target's depth is all cleared (as clearTarget leaves it); the
    // background then waits behind the opaque entities (DeferredBackground), same picture.
    // `leaveDepthCleared`: the view ends with the depth cleared, for a view drawn after it into
    // the same target; the last view of a frame passes false and spares that clear (a
    // multisampled depth clear is a sixteenth of a software-rendered frame) unless a gizmo is
    // drawn, which clears the depth before it in any case.
    void drawView(ImDrawContext& imDraw, Scene& scene, Vec4i viewport, bool depthCleared = false,
                  bool leaveDepthCleared = true);
    // One view with a ready draw context and matrix (the head-mounted cameras call it per eye).
    void drawScene(ImDrawContext& imDraw, Scene& scene, const DrawContext& context, const Mat4& viewProjection,
                   bool depthCleared = false, bool leaveDepthCleared = true);

private:
    Engine* engine_ = nullptr;
    Mat4 transform_ = mat4_identity();
    Mat4 projection_ = mat4_identity();
};

// Where the mouse points in a view of size f (pixels) seen through viewProjection: normalised
// device x and y from the cursor c shifted by the offset, unprojected at depth -1 and 1. The
// origin lies on the line through the eye; the direction is unit length.
Ray ray_through_pixel(const Mat4& viewProjection, Vec2 cursor, Vec2 framebuffer, Vec2 pixelOffset);

}  // namespace Mirn
