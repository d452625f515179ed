/*
 * Draws a line sphere or line cylinder with one shader, from meshes built ahead of drawing. The
 * constructor settles whether graphics are available, takes the shader and builds the meshes; the
 * property editor changes the settings and builds them again. Drawing reads the show switches and
 * colours from the settings but the shapes from the last build, so a changed shape setting needs
 * rebuildMeshes before it shows.
 */
#include "entity/calibration_sphere/calibration_sphere.h"

#include <imgui.h>

#include <algorithm>

#include "engine/engine.h"
#include "generated_settings/entity_settings.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr ImGuiColorEditFlags kColorFlags = 0x50000;  // alpha bar, half-alpha preview

int32_t clamp_angle(int32_t angle) { return std::clamp(angle, 1, 180); }

}  // namespace

Vec2i calibration_grid_divisions(int32_t angleDegrees) {
    const int32_t a = clamp_angle(angleDegrees);
    // Division rounds down: 10 degrees gives 18 and 36, 7 degrees gives 25 and 51. The largest
    // angle, 180, still gives 1 and 2, so neither count becomes zero.
    return {180 / a, 360 / a};
}

struct CalibrationSphere::Impl {
    Engine* engine = nullptr;
    bool graphics = false;
    Shader lines;
    Mesh fine;
    Mesh coarse;
    Mesh center;  // the centre lines of the sphere, or the whole cylinder
    Config::CalibrationSphereSettings defaults;  // drawn without settings
};

std::unique_ptr<Entity> CalibrationSphere::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<CalibrationSphere>(engine, settings);
}

CalibrationSphere::CalibrationSphere(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.engine = engine;
    // Tested once, from the pointer to the handle to the factories, since each step relies on the
    // one before. Factories added to the engine later are not noticed by this entity.
    m.graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (m.graphics) m.lines = engine->shaderFactory().instanceVertFrag("lines");
    // Must follow the setting of m.graphics, because rebuildMeshes returns at once while that is
    // false.
    rebuildMeshes();
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
CalibrationSphere::~CalibrationSphere() = default;

namespace {

// Returns a reference, so what rebuildMeshes corrects is written into the entity's own settings,
// or into the fallback record.
Config::CalibrationSphereSettings& sphere_settings(Config::EntitySettings* s, Config::CalibrationSphereSettings& fallback) {
    return s != nullptr ? s->typeData.calibration_sphere() : fallback;
}

}  // namespace

void CalibrationSphere::rebuildMeshes() {
    Impl& m = *impl_;
    if (!m.graphics) return;
    Config::CalibrationSphereSettings& s = sphere_settings(getSettings(), m.defaults);
    // The warning comes before the write so that it shows the values as found. Once stored, the
    // clamped angles pass this test and later rebuilds stay quiet.
    if (s.fine_grid_angle != clamp_angle(s.fine_grid_angle) || s.coarse_grid_angle != clamp_angle(s.coarse_grid_angle)) {
        MIRN_LOG_WARN("Calibration sphere grid angles %d and %d clamped to 1..180 degrees", s.fine_grid_angle,
                      s.coarse_grid_angle);
        s.fine_grid_angle = clamp_angle(s.fine_grid_angle);
        s.coarse_grid_angle = clamp_angle(s.coarse_grid_angle);
    }
    MeshFactory& factory = m.engine->meshFactory();
    if (s.geometry_type == Config::CalibrationSphereType::sphere) {
        // A grid that is switched off keeps its old mesh; doDraw skips it by the same switch.
        if (s.show_fine_grid) {
            const Vec2i d = calibration_grid_divisions(s.fine_grid_angle);
            m.fine = factory.instanceGenerated(MeshGeneratorDesc::calibrationSphere(d.x, d.y));
        }
        if (s.show_coarse_grid) {
            const Vec2i d = calibration_grid_divisions(s.coarse_grid_angle);
            m.coarse = factory.instanceGenerated(MeshGeneratorDesc::calibrationSphere(d.x, d.y));
        }
        // The same counts as a 90 degree grid: 180 / 90 = 2 and 360 / 90 = 4.
        if (s.show_center_lines) m.center = factory.instanceGenerated(MeshGeneratorDesc::calibrationSphere(2, 4));
    } else {
        // Takes the place of the centre lines, so going back to the sphere needs a rebuild too.
        m.center = factory.instanceGenerated(
            MeshGeneratorDesc::calibrationCylinder(s.horizontal_segments, s.vertical_segments, s.aspect));
    }
}

const Mesh& CalibrationSphere::fineGridMesh() const { return impl_->fine; }
const Mesh& CalibrationSphere::coarseGridMesh() const { return impl_->coarse; }
const Mesh& CalibrationSphere::centerMesh() const { return impl_->center; }

void CalibrationSphere::doDraw(DrawContext*, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    if (!m.graphics || !m.lines.valid()) return;
    const Config::CalibrationSphereSettings& s = sphere_settings(getSettings(), m.defaults);
    m.lines.setMat4("mvp", mat4_mul(viewProjection, model));
    auto draw = [&](const Mesh& mesh, const Vec4& color) {
        m.lines.setVec4("color", color);
        mesh.draw(m.lines);
    };
    if (s.geometry_type == Config::CalibrationSphereType::sphere) {
        if (s.show_fine_grid) draw(m.fine, s.fine_line_color);
        if (s.show_coarse_grid) draw(m.coarse, s.coarse_line_color);
        if (s.show_center_lines) draw(m.center, s.line_color);
    } else {
        draw(m.center, s.line_color);
    }
}

void CalibrationSphere::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr) return;
    Config::CalibrationSphereSettings& s = settings->typeData.calibration_sphere();
    bool rebuild = false;
    int geometry = s.geometry_type == Config::CalibrationSphereType::sphere ? 0 : 1;
    if (MirnComboStrings("Geometry", &geometry, {"Sphere", "Cylinder"})) {
        s.geometry_type = geometry == 0 ? Config::CalibrationSphereType::sphere : Config::CalibrationSphereType::cylinder;
        rebuild = true;
    }
    ImGui::Spacing();
    ImGui::Spacing();
    if (s.geometry_type == Config::CalibrationSphereType::sphere) {
        // The call stands on the right of |= so the widget is drawn even when rebuild is already
        // true; a short-circuiting || would skip it.
        rebuild |= checkbox("Show Fine Grid", &s.show_fine_grid);
        MirnColorEdit4("Fine Grid Color", s.fine_line_color, kColorFlags);
        // The two sliders limit each other to keep the fine angle below the coarse one: coarse 30
        // allows fine 1 to 29, and fine 10 allows coarse 11 to 180. The max and min keep the range
        // valid at the ends, as with coarse 1, where the upper bound would be 0.
        rebuild |= MirnSliderInt("Fine Grid Angle", &s.fine_grid_angle, 1, std::max(1, s.coarse_grid_angle - 1), "%d");
        ImGui::Spacing();
        rebuild |= checkbox("Show Coarse Grid", &s.show_coarse_grid);
        MirnColorEdit4("Coarse Grid Color", s.coarse_line_color, kColorFlags);
        rebuild |= MirnSliderInt("Coarse Grid Angle", &s.coarse_grid_angle, std::min(180, s.fine_grid_angle + 1), 180, "%d");
        ImGui::Spacing();
        rebuild |= checkbox("Show Center Lines", &s.show_center_lines);
        MirnColorEdit4("Center Lines Color", s.line_color, kColorFlags);
    } else {
        MirnColorEdit4("Color", s.line_color, kColorFlags);
        rebuild |= MirnDragInt("Vertical", &s.vertical_segments, 0.01f, 5, 10000, "%d segments");
        rebuild |= MirnDragInt("Horizontal", &s.horizontal_segments, 0.01f, 5, 10000, "%d segments");
        rebuild |= MirnDragFloat("Aspect", &s.aspect, 0.01f, 0.0001f, 10000.0f, "%.3f");
    }
    // Runs once after the widgets, however many of them changed.
    if (rebuild) rebuildMeshes();
}

}  // namespace Mirn
