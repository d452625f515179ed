/*
 * Stateless helpers for drawing an eye; the offset and the background are read from the engine at
 * each call and fall back to identity or to drawing nothing.
 */
#include "camera/hmd/hmd_view.h"

#include "camera/camera.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "math/projection.h"
#include "scene/camera_requests.h"

namespace Mirn {

// The tangents are magnitudes, so the left and down edges are negated here: leftTan 1.0 and
// rightTan 0.8 at a near plane of 0.1 give edges -0.1 and 0.08.
Mat4 hmd_projection(float leftTan, float rightTan, float upTan, float downTan, float nearPlane) {
    return reversed_frustum(-leftTan * nearPlane, rightTan * nearPlane, -downTan * nearPlane, upTan * nearPlane,
                            nearPlane);
}

Mat4 hmd_offset(Engine* engine) {
    if (engine == nullptr) return mat4_identity();
    const CameraRequests& requests = engine->cameraRequests();
    return requests ? requests.getHmdOffset() : mat4_identity();
}

void draw_hmd_background(const Camera& camera, const DrawContext& context, const Mat4& viewProjection) {
    Engine* engine = camera.getEngine();
    if (engine == nullptr || !engine->settings().window.hmd_draw_background) return;
    CubemapBackground& background = engine->cubemapBackground();
    if (!background.valid() || !background.cubeMap().valid()) return;
    const Camera* eye = context.camera != nullptr ? context.camera : &camera;
    const Mat4& t = eye->getTransform();
    // Moving the cube to the eye cancels the eye's position within viewProjection, so the
    // background turns with the head but shows no parallax.
    draw_cubemap_background(background, mat4_mul(viewProjection, mat4_translation(Vec3{t[12], t[13], t[14]})));
}

}  // namespace Mirn
