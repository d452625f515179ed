/*
 * Renders the scene into a cube map and resolves it in one pass over all projector outputs, using
 * the calibration texture for the directions. Settings act in two ways: those that shape the
 * program become define lines or the cube size and are compared with what was last built, while
 * the rest are set as uniforms at each draw. The panel edits the live settings and raises a flag,
 * which applyChangedSettings turns into cleared build records before the next draw. Drawing reads
 * clamped copies, so the zone count compiled into the program and the arrays sent to it agree.
 */
#include "renderer/dome_renderer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "camera/camera.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "math/finite.h"
#include "math/vec_ops.h"
#include "processing/dome_calibration.h"
#include "renderer/scene_cube.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr int32_t kMaxProjectorSize = 16384;
constexpr int32_t kMaxMonitorIndex = 100;
constexpr float kMinGamma = 0.2f, kMaxGamma = 10.0f;
// Blend zone angles and widths are stored in radians, and the panel converts them with this
// factor.
constexpr float kDegreesPerRadian = 57.29578f;

Vec2i clamp2(Vec2i v, int32_t lo, int32_t hi) { return {std::clamp(v.x, lo, hi), std::clamp(v.y, lo, hi)}; }

}  // namespace

// Changes a copy only; the stored settings keep their values. Floats are tested for being finite
// before they are clamped, because std::clamp lets NaN through.
Config::DomeOutputSettings clamped_dome_settings(const Config::DomeOutputSettings& in, int32_t maxCubeSize) {
    const Config::DomeOutputSettings d;
    Config::DomeOutputSettings s = in;
    // The outer max keeps the bounds in order for std::clamp even if the GL limit is below
    // kMinCubeSize.
    s.cubemap_resolution = std::clamp(s.cubemap_resolution, kMinCubeSize, std::max(kMinCubeSize, std::min(kMaxCubeSize, maxCubeSize)));
    s.monitor_res = clamp2(s.monitor_res, 1, kMaxProjectorSize);
    // The range starts at -1 so that "no interface monitor" survives the clamp; draw skips the
    // camera view for it.
    s.gui_monitor_index = std::clamp(s.gui_monitor_index, -1, kMaxMonitorIndex);
    s.cutoff_top = finite_or(s.cutoff_top, d.cutoff_top);
    s.cutoff_bottom = finite_or(s.cutoff_bottom, d.cutoff_bottom);
    s.cutoff_top_bottom_tilt = finite_or(s.cutoff_top_bottom_tilt, Vec2{});
    s.left_right_monitor_indices = clamp2(s.left_right_monitor_indices, 0, kMaxMonitorIndex);
    s.left_right_cutoffs = clamp2(s.left_right_cutoffs, 0, 10000);
    s.left_right_cutoffs_tilt = finite_or(s.left_right_cutoffs_tilt, Vec2{});
    s.calibration_angle_adjustment = finite_or(s.calibration_angle_adjustment, Vec3{});
    for (float* g : {&s.projector_gamma.x, &s.projector_gamma.y, &s.projector_gamma.z}) {
        *g = std::clamp(finite_or(*g, d.projector_gamma.x), kMinGamma, kMaxGamma);
    }
    // The list is cut from the end: of 40 zones the first 32 stay, in their order.
    if (s.blend_zones.size() > size_t(kMaxDomeBlendZones)) s.blend_zones.resize(kMaxDomeBlendZones);
    for (Config::DomeBlendZone& zone : s.blend_zones) {
        zone.angle = finite_or(zone.angle, 0.0f);
        zone.width = finite_or(zone.width, 0.0f);
        zone.left_monitor = std::clamp(zone.left_monitor, 0, kMaxMonitorIndex);
        zone.right_monitor = std::clamp(zone.right_monitor, 0, kMaxMonitorIndex);
    }
    return s;
}

// Has to be given clamped settings, as the zone count becomes part of the program. A resolution of
// 1920 x 1080 with two zones gives MONITOR_W 1920, MONITOR_H 1080 and NR_BLEND_ZONES 2. The four
// leading lines are present for any settings, so the result is never empty.
std::vector<std::string> dome_shader_defines(const Config::DomeOutputSettings& s) {
    std::vector<std::string> defines = {
        "#define MONITOR_W " + std::to_string(s.monitor_res.x),
        "#define MONITOR_H " + std::to_string(s.monitor_res.y),
        "#define GUI_MONITOR_IDX " + std::to_string(s.gui_monitor_index),
        "#define NR_BLEND_ZONES " + std::to_string(s.blend_zones.size()),
    };
    if (s.use_top_bottom_cutoff) {
        // Edge smoothing is nested here, so its checkbox has no effect on the program while the
        // cut-off is disabled.
        defines.push_back("#define USE_TOP_BOTTOM_CUTOFF");
        if (s.use_top_bottom_edge_smoothing) defines.push_back("#define USE_TOP_BOTTOM_EDGE_SMOOTHING");
    }
    if (s.use_left_right_cutoff) defines.push_back("#define USE_LEFT_RIGHT_CUTOFF");
    return defines;
}

struct DomeRenderer::Impl {
    Engine* engine = nullptr;
    bool settingsChanged = true;  // the panel changed a setting that shapes the outputs
    SceneCube cube;
    std::unique_ptr<DomeCalibration> calibration;
    Mesh quad;
    Shader shader;
    // The define lines and cube size last built. Empty and 0 mean "build again", since neither can
    // equal a wanted value.
    std::vector<std::string> builtDefines;
    int32_t builtCubeSize = 0;
    // Kept here and not in the settings, so this test colour lasts only as long as the renderer.
    bool showSingleColor = false;
    Vec3 singleColor{0.5f, 0.5f, 0.5f};
    bool failed = false;  // logged once

    Config::DomeOutputSettings& settings() { return engine->settings().window.dome; }
};

DomeRenderer::DomeRenderer() : impl_(std::make_unique<Impl>()) {}

DomeRenderer::~DomeRenderer() = default;

std::unique_ptr<DomeRenderer> DomeRenderer::create(Engine& engine) {
    std::unique_ptr<DomeRenderer> r(new DomeRenderer());
    r->impl_->engine = &engine;
    Config::MirnSettingsWindow& window = engine.settings().window;
    // Clearing the flag makes this a one-time switch: a second create with the same settings
    // leaves a rendering mode chosen since then alone.
    if (window.dome.enabled) {
        window.dome.enabled = false;
        window.rendering_mode = Config::RenderingMode::dome;
    }
    return r;
}

DomeCalibration* DomeRenderer::calibration() { return impl_->calibration.get(); }

// The renderer takes ownership and destroys the previous calibration, so pointers obtained from
// calibration() before this call are no longer valid. After a null argument, the next
// ensureOutputs makes a new one.
void DomeRenderer::setCalibration(std::unique_ptr<DomeCalibration> calibration) {
    impl_->calibration = std::move(calibration);
}

const Texture& DomeRenderer::cubeMap() const { return impl_->cube.texture(); }

void DomeRenderer::applyChangedSettings() {
    Impl& m = *impl_;
    // The flag starts out true, so the first call also takes this path, which changes nothing as
    // nothing has been built yet.
    if (m.settingsChanged) {
        m.settingsChanged = false;
        // Made anew at the next draw, from the settings of that frame.
        m.builtDefines.clear();
        m.builtCubeSize = 0;
    }
    // Runs whether or not a setting changed. Before the first draw there may be no calibration to
    // step.
    if (m.calibration) m.calibration->update(m.settings());
}

bool DomeRenderer::ensureOutputs() {
    Impl& m = *impl_;
    if (!m.engine->shaderFactory().valid() || !m.engine->meshFactory().valid()) return false;
    const Config::DomeOutputSettings s = clamped_dome_settings(m.settings(), max_cube_size());
    std::vector<std::string> defines = dome_shader_defines(s);
    // The comparison also catches changes that did not come through the panel. A program that
    // failed to build is invalid and is tried again at the next call, even though its define lines
    // were recorded.
    if (!m.shader.valid() || defines != m.builtDefines) {
        m.shader = m.engine->shaderFactory().createVertFrag("output_quad", "dome_out", {}, defines);
        m.builtDefines = std::move(defines);
    }
    if (!m.quad.valid()) m.quad = m.engine->meshFactory().instanceVert("full_render_quad");
    // Made only if there is none, so a calibration given through setCalibration stays in use.
    if (!m.calibration) m.calibration = DomeCalibration::create(*m.engine);
    return m.shader.valid() && m.quad.valid() && m.calibration != nullptr;
}

bool DomeRenderer::ensureCube() {
    Impl& m = *impl_;
    const int32_t size = clamped_dome_settings(m.settings(), max_cube_size()).cubemap_resolution;
    if (size != m.builtCubeSize || !m.cube.valid()) {
        if (!m.cube.ensure(size, TextureFormat::DepthStencil32F8)) return false;
        // Recorded only after success, so a failed attempt is repeated at the next draw.
        m.builtCubeSize = size;
    }
    return true;
}

// Can be used without draw: it makes its own outputs and needs only a valid cube map. When called
// from draw, its ensureOutputs finds everything already built.
bool DomeRenderer::drawOutputs(const Texture& cube, Vec2i outputSize) {
    Impl& m = *impl_;
    if (!ensureOutputs() || !cube.valid()) {
        if (!m.failed) MIRN_LOG_ERROR("The dome output could not be made");
        m.failed = true;
        return false;
    }
    const Config::DomeOutputSettings s = clamped_dome_settings(m.settings(), max_cube_size());
    Shader& sh = m.shader;
    // Nothing fades without zones or cut-offs: the program then has no gamma to set.
    if (!s.blend_zones.empty() || s.use_top_bottom_cutoff || s.use_left_right_cutoff) {
        sh.setVec3("projector_gamma", s.projector_gamma);
    }
    sh.setInt("show_single_color", m.showSingleColor ? 1 : 0);
    sh.setVec3("single_color", m.singleColor);
    // The cut-off uniforms are sent under the same conditions that put their define lines into the
    // program. A new cut-off value therefore needs no rebuild, while switching a cut-off on or off
    // does.
    if (s.use_top_bottom_cutoff) {
        sh.setFloat("cutoff_top", s.cutoff_top);
        sh.setFloat("cutoff_bottom", s.cutoff_bottom);
        sh.setVec2("cutoff_top_bottom_tilt", s.cutoff_top_bottom_tilt);
    }
    if (s.use_left_right_cutoff) {
        sh.setVec2i("left_right_monitor_indices", s.left_right_monitor_indices);
        sh.setVec2i("left_right_cutoffs", s.left_right_cutoffs);
        sh.setVec2("left_right_cutoffs_tilt", s.left_right_cutoffs_tilt);
    }
    sh.setVec3("calibration_angle_adjustment", s.calibration_angle_adjustment);
    if (!s.blend_zones.empty()) {
        // Both arrays keep the order of the zones, so entry i of each describes the same zone.
        // Monitor indices travel as floats, which hold 0 to 100 exactly.
        std::vector<Vec2> descriptors, monitors;
        for (const Config::DomeBlendZone& zone : s.blend_zones) {
            descriptors.push_back({zone.angle, zone.width});
            monitors.push_back({static_cast<float>(zone.left_monitor), static_cast<float>(zone.right_monitor)});
        }
        sh.setVec2Array("zone_descriptors", descriptors);
        sh.setVec2Array("zone_monitors", monitors);
    }
    sh.setTexture("cube_tex", cube);
    sh.setTexture("calibration_tex", m.calibration->calibrationTexture());

    draw_output_pass(m.quad, sh, Vec4i{0, 0, outputSize.x, outputSize.y});
    return true;
}

void DomeRenderer::draw(Camera& camera, ImDrawContext& imDraw, Scene& scene, Vec2i guiInset) {
    Impl& m = *impl_;
    // Checked before the scene is rendered, so that a missing program or cube map does not cost a
    // full scene pass.
    if (!ensureOutputs() || !ensureCube()) {
        if (!m.failed) MIRN_LOG_ERROR("The dome output could not be made");
        m.failed = true;
        return;
    }
    // The outputs span the window (without one, e.g. off-screen, the viewport of the bound target).
    const Vec2i outputSize = m.engine->window().valid() ? m.engine->window().size() : get_viewport_size();
    // The output size is read before this pass, so a viewport changed while the cube map is
    // rendered cannot alter it.
    m.cube.render(*m.engine, camera, imDraw, scene, false);
    drawOutputs(m.cube.texture(), outputSize);

    const Config::DomeOutputSettings s = clamped_dome_settings(m.settings(), max_cube_size());
    if (s.draw_to_gui_monitor && s.gui_monitor_index >= 0) {
        const Vec2i res = s.monitor_res;
        // Projector outputs stand side by side, so the index selects a column. Index 2 at 1920 x
        // 1080 with an inset of 300 x 40 gives x = 3840 + 300 = 4140, width 1620 and height 1040.
        // With y left at 0, the lower edge in GL, the height is taken off at the top.
        Vec4i viewport{s.gui_monitor_index * res.x, 0, res.x, res.y};
        viewport.x += guiInset.x;
        viewport.z = std::max(viewport.z - guiInset.x, 1);
        viewport.w = std::max(viewport.w - guiInset.y, 1);
        // Drawn after the projector pass so that the camera view lies over the dome image in that
        // column.
        camera.drawView(imDraw, scene, viewport);
    }
    m.calibration->drawPatterns();
    m.calibration->drawMissingNotice();
    release_active_gizmo_list(*m.engine);
}

void DomeRenderer::drawGui() {
    Impl& m = *impl_;
    Config::DomeOutputSettings& s = m.settings();
    if (!ImGui::TreeNode("Dome Renderer")) return;
    // Collects the changes that shape the outputs. The |= does not short-circuit, so each widget
    // is still drawn after an earlier one has changed.
    bool rebuild = false;
    rebuild |= MirnDragInt("Cubemap Res.", &s.cubemap_resolution, 0.5f, 512, kMaxCubeSize, "%d px");
    int res[2] = {s.monitor_res.x, s.monitor_res.y};
    if (MirnDragInt2("Projector Res.", res, 1.0f, 640, 8192, "%d px")) {
        s.monitor_res = {res[0], res[1]};
        rebuild = true;
    }
    rebuild |= MirnDragInt("GUI Monitor Index", &s.gui_monitor_index, 0.25f, -1, kMaxMonitorIndex, "%d");
    checkbox("Draw to GUI Monitor", &s.draw_to_gui_monitor);
    // The setting is in radians and is written back only after an edit, so merely showing the
    // panel adds no rounding error.
    Vec3 degrees = radians_to_degrees(s.calibration_angle_adjustment);
    if (MirnDragVec3("Adjust Angles", &degrees, 0.001f, -360.0f, 360.0f, "%.3f°")) {
        s.calibration_angle_adjustment = degrees_to_radians(degrees);
    }

    if (ImGui::TreeNode("Dome Border Cutoffs")) {
        if (ImGui::TreeNode("Top / Bottom")) {
            rebuild |= checkbox("Enable", &s.use_top_bottom_cutoff);
            if (s.use_top_bottom_cutoff) {
                rebuild |= checkbox("Edge Smoothing", &s.use_top_bottom_edge_smoothing);
                // Stored as a fraction of 180 degrees: a cut-off of 0.5 is shown as 90 and an edit
                // to 45 stores 0.25.
                float top = s.cutoff_top * 180.0f, bottom = s.cutoff_bottom * 180.0f;
                if (MirnDragFloat("Top Angle", &top, 0.01f, -250.0f, 250.0f, "%.3f°")) s.cutoff_top = top / 180.0f;
                if (MirnDragFloat("Bottom Angle", &bottom, 0.01f, -250.0f, 250.0f, "%.3f°")) s.cutoff_bottom = bottom / 180.0f;
                MirnDragVec2("Tilt (Top/Bottom)", &s.cutoff_top_bottom_tilt, 0.0001f, -10.0f, 10.0f, "%.5f");
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Left / Right")) {
            rebuild |= checkbox("Enable", &s.use_left_right_cutoff);
            if (s.use_left_right_cutoff) {
                int idx[2] = {s.left_right_monitor_indices.x, s.left_right_monitor_indices.y};
                if (MirnDragInt2("Monitor Idx (L/R)", idx, 0.1f, 0, kMaxMonitorIndex, "%d")) s.left_right_monitor_indices = {idx[0], idx[1]};
                int cut[2] = {s.left_right_cutoffs.x, s.left_right_cutoffs.y};
                if (MirnDragInt2("Pixel Cutoff (L/R)", cut, 0.1f, 0, 10000, "%d px")) s.left_right_cutoffs = {cut[0], cut[1]};
                MirnDragVec2("Tilt (Left/Right)", &s.left_right_cutoffs_tilt, 0.1f, -10000.0f, 10000.0f, "%.2f");
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("Edge Blending")) {
        Vec3& g = s.projector_gamma;
        const float mean = (g.x + g.y + g.z) / 3.0f;
        float edited = mean;
        // Scales the three channels by one factor, which keeps their ratios. From (1.8, 2.0, 2.2)
        // with mean 2.0, an edit to 2.2 multiplies by 1.1 and gives (1.98, 2.2, 2.42). The test of
        // the mean prevents a division by zero.
        if (MirnDragFloat("Projector Gamma", &edited, 0.001f, kMinGamma, kMaxGamma, "%.03f") && mean > 0.0f) {
            g = g * (edited / mean);
        }
        float colour[3] = {g.x, g.y, g.z};
        if (MirnDragFloat3("Color Gamma", colour, 0.001f, kMinGamma, kMaxGamma, "%.03f")) g = {colour[0], colour[1], colour[2]};
        checkbox("Color Calibration", &m.showSingleColor);
        if (m.showSingleColor) ImGui::ColorEdit3("Color", &m.singleColor.x);
        if (ImGui::TreeNode("Edge Blend Zones")) {
            if (!s.blend_zones.empty()) {
                MirnSetCursorX(50);
                ImGui::TextUnformatted("Angle");
                MirnSameLineColumn(110);
                ImGui::TextUnformatted("Width");
                MirnSameLineColumn(180);
                ImGui::TextUnformatted("Monitor IDs");
            }
            for (size_t i = 0; i < s.blend_zones.size(); ++i) {
                Config::DomeBlendZone& zone = s.blend_zones[i];
                // The rows use the same widget labels, so the index is needed to give each row its
                // own ImGui ids.
                ImGui::PushID(static_cast<int>(i));
                ImGui::Text("%zu", i + 1);
                float angle = zone.angle * kDegreesPerRadian, width = zone.width * kDegreesPerRadian;
                MirnSameLineColumn(50);
                ImGui::SetNextItemWidth(50);
                if (MirnDragFloat("##angleInDegrees", &angle, 0.01f, -250.0f, 250.0f, "%.3f")) zone.angle = angle / kDegreesPerRadian;
                MirnSameLineColumn(110);
                ImGui::SetNextItemWidth(50);
                if (MirnDragFloat("##widthInDegrees", &width, 0.01f, 0.0f, 250.0f, "%.3f")) zone.width = width / kDegreesPerRadian;
                MirnSameLineColumn(180);
                ImGui::SetNextItemWidth(50);
                MirnDragInt("##left_monitor", &zone.left_monitor, 0.25f, 0, kMaxMonitorIndex, "%d");
                MirnSameLineColumn(240);
                ImGui::SetNextItemWidth(50);
                MirnDragInt("##right_monitor", &zone.right_monitor, 0.25f, 0, kMaxMonitorIndex, "%d");
                MirnSameLineColumn(300);
                const bool remove = ImGui::Button("Delete");
                ImGui::PopID();
                // Erasing waits until PopID has balanced the id stack. It invalidates `zone` and
                // shifts the later entries, so the loop ends here and the remaining rows return in
                // the next frame.
                if (remove) {
                    s.blend_zones.erase(s.blend_zones.begin() + static_cast<std::ptrdiff_t>(i));
                    rebuild = true;
                    break;
                }
            }
            if (s.blend_zones.size() > size_t(kMaxDomeBlendZones)) {
                ImGui::TextColored(ImVec4(1, 0.6f, 0, 1), "Only the first %d zones are used", kMaxDomeBlendZones);
            }
            if (ImGui::Button("Add")) {
                s.blend_zones.push_back(Config::DomeBlendZone{});
                rebuild = true;
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }
    // Only recorded here; applyChangedSettings acts on it, so no GL object is rebuilt while the
    // panel is being drawn.
    if (rebuild) m.settingsChanged = true;
    if (m.calibration) m.calibration->drawGui(s);
    ImGui::TreePop();
}

}  // namespace Mirn
