/*
 * Draws the scene as a cylindrical panorama in two passes: draw renders it into a cube map, and
 * drawOutput then covers the target rectangle with a quad whose shader looks up that cube map.
 * Both passes take a freshly clamped copy of the live window settings, so panel edits and reloaded
 * values need no change flag. GL objects are made on first use and tried again on later draws
 * while they are invalid. The engine pointer set by create is needed by all the drawing code.
 */
#include "renderer/cylindrical_renderer.h"

#include <imgui.h>

#include <algorithm>

#include "camera/camera.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "math/finite.h"
#include "math/vec_ops.h"
#include "renderer/scene_cube.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// A flat vertical mapping needs tan(V / 2) finite and positive: less than 180 degrees.
constexpr float kMinAngle = 1.0f, kMaxVerticalAngle = 179.0f, kMaxHorizontalAngle = 360.0f;

}  // namespace

// Works on a copy, so the stored settings keep the user's values even when the renderer draws with
// others.
Config::CylindricalProjectionSettings clamped_cylindrical_settings(const Config::CylindricalProjectionSettings& in,
                                                                   int32_t maxCubeSize) {
    const Config::CylindricalProjectionSettings d;
    Config::CylindricalProjectionSettings s = in;
    // The outer max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With a GL limit of 4096, a request for 10000 becomes 4096; a limit below
    // kMinCubeSize still yields kMinCubeSize.
    s.cubemap_resolution = std::clamp(s.cubemap_resolution, kMinCubeSize,
                                      std::max(kMinCubeSize, std::min(kMaxCubeSize, maxCubeSize)));
    // The finite test has to come first: NaN compares false with both bounds, so std::clamp would
    // pass it through.
    s.vertical_angle_deg = std::clamp(finite_or(s.vertical_angle_deg, d.vertical_angle_deg), kMinAngle, kMaxVerticalAngle);
    s.horizontal_angle_deg =
        std::clamp(finite_or(s.horizontal_angle_deg, d.horizontal_angle_deg), kMinAngle, kMaxHorizontalAngle);
    return s;
}

struct CylindricalRenderer::Impl {
    Engine* engine = nullptr;
    SceneCube cube;
    Mesh quad;
    Shader shader;
    bool failed = false;  // logged once

    Config::CylindricalProjectionSettings& settings() { return engine->settings().window.cylindrical_projection; }
    // Returns false while a factory is not ready. Valid objects are kept, so later calls cost only
    // the checks.
    bool ensureProgram() {
        if (!engine->shaderFactory().valid() || !engine->meshFactory().valid()) return false;
        if (!shader.valid()) shader = engine->shaderFactory().createVertFrag("output_quad", "cylindrical_renderer");
        if (!quad.valid()) quad = engine->meshFactory().instanceVert("full_render_quad");
        return shader.valid() && quad.valid();
    }
    // The flag is shared by both failure paths and not cleared by a later success, so each
    // renderer logs at most one line.
    void fail() {
        if (!failed) MIRN_LOG_ERROR("The cylindrical output could not be made");
        failed = true;
    }
};

CylindricalRenderer::CylindricalRenderer() : impl_(std::make_unique<Impl>()) {}

// Defined here because the unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
CylindricalRenderer::~CylindricalRenderer() = default;

std::unique_ptr<CylindricalRenderer> CylindricalRenderer::create(Engine& engine) {
    std::unique_ptr<CylindricalRenderer> r(new CylindricalRenderer());
    r->impl_->engine = &engine;
    return r;
}

const Texture& CylindricalRenderer::cubeMap() const { return impl_->cube.texture(); }

bool CylindricalRenderer::drawOutput(const Texture& cube, Vec4i rect) {
    Impl& m = *impl_;
    if (!m.ensureProgram() || !cube.valid()) {
        m.fail();
        return false;
    }
    const Config::CylindricalProjectionSettings s = clamped_cylindrical_settings(m.settings(), max_cube_size());
    Shader& sh = m.shader;
    sh.setTexture("cube_tex", cube);
    sh.setFloat("vertical_angle_deg", s.vertical_angle_deg);
    sh.setFloat("horizontal_angle_deg", s.horizontal_angle_deg);
    // An empty rectangle is drawn as one pixel in that direction: 0 x 600 becomes 1 x 600, which
    // keeps a zero size away from the shader.
    const int32_t width = std::max(rect.z, 1), height = std::max(rect.w, 1);
    sh.setVec2("output_tex_size", Vec2{static_cast<float>(width), static_cast<float>(height)});
    sh.setVec2("output_tex_offset", Vec2{static_cast<float>(rect.x), static_cast<float>(rect.y)});
    draw_output_pass(m.quad, sh, Vec4i{rect.x, rect.y, width, height});
    return true;
}

void CylindricalRenderer::draw(Camera& camera, ImDrawContext& imDraw, Scene& scene, Vec4i rect) {
    Impl& m = *impl_;
    const Config::CylindricalProjectionSettings s = clamped_cylindrical_settings(m.settings(), max_cube_size());
    if (!m.cube.ensure(s.cubemap_resolution, TextureFormat::DepthStencil)) {
        m.fail();
        return;
    }
    m.cube.render(*m.engine, camera, imDraw, scene, true);
    // The result can be ignored, as drawOutput reports its own failure.
    drawOutput(m.cube.texture(), rect);
    release_active_gizmo_list(*m.engine);
}

void CylindricalRenderer::drawGui() {
    Config::CylindricalProjectionSettings& s = impl_->settings();
    if (!ImGui::TreeNode("Cylindrical Renderer")) return;
    // The widgets edit the live settings, with narrower ranges than the renderer accepts: a
    // vertical angle of 170 degrees from the settings file lies beyond this slider but is still
    // drawn.
    MirnDragInt("Cubemap Res.", &s.cubemap_resolution, 0.5f, 512, kMaxCubeSize, "%d px");
    MirnSliderFloat("Vertical Angle", &s.vertical_angle_deg, 1.0f, 150.0f, "%.1f °");
    MirnSliderFloat("Horizontal Angle", &s.horizontal_angle_deg, 1.0f, 360.0f, "%.1f °");
    ImGui::TreePop();
}

}  // namespace Mirn
