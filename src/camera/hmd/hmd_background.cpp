/*
 * Draws the cube map around one eye when the setting is on and both background and cube map are
 * valid; otherwise it returns without drawing.
 */
#include "camera/hmd/hmd_background.h"

#include "camera/camera.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"

namespace Mirn {

void draw_hmd_background(Engine* engine, const Camera& eye, const Mat4& viewProjection) {
    if (engine == nullptr || !engine->settings().window.hmd_draw_background) return;
    CubemapBackground& background = engine->cubemapBackground();
    if (!background.valid() || !background.cubeMap().valid()) return;
    const Mat4& t = eye.getTransform();
    // Elements 12 to 14 are the translation column; the eye's rotation is left out here.
    draw_cubemap_background(background, mat4_mul(viewProjection, mat4_translation(Vec3{t[12], t[13], t[14]})));
}

}  // namespace Mirn
