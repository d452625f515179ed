// The editors of the three video renderers and the colour section they share. Render thread,
// inside a Dear ImGui frame.

#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/panorama/border.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/lut_file.h"
#include "entity/panorama/matte_key.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/virtual_screen.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_user.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Builds property panel widgets that write straight into the settings struct passed in, so an edit
// is already stored when the call returns. Both drawRendererGui methods follow one path: stop
// unless exactly one stream is enabled, show inactive placeholders while its capture is
// unspecified, then draw the type's own controls followed by colour, chroma key and matte key. The
// colour, key and LUT code reaches the renderer's state through the pointers in VideoColorSlots,
// several of which may be null. The label arrays are indexed by enum value, so their order has to
// follow the enums.
const char* const kStereoModes[] = {"Mono", "Up Down", "Down Up", "Left Right", "Right Left"};
const char* const kUseEyes[] = {"Left", "Right"};

// Goes through an int copy, so any enum can use the combo whatever its underlying type. The list
// position is the stored value: picking "Down Up" in kStereoModes gives index 2 and stores enum
// value 2. The count has to equal the array's length.
template <typename E>
bool combo_enum(const char* label, E* value, const char* const* items, int count) {
    int index = static_cast<int>(*value);
    if (!MirnComboCStrings(label, &index, items, count)) return false;
    *value = static_cast<E>(index);
    return true;
}

// Opacity is kept per panorama type, unlike the other colour values, which sit directly in the
// settings. The pointer returned points into the settings object and must not outlive it.
float* alpha_of_type(Config::PanoramaVideoSettings& settings) {
    switch (settings.type) {
        case Config::PanoramaVideoType::panorama_video_config: return &settings.typeData.panorama_video_config.alpha;
        case Config::PanoramaVideoType::equirectangular_video_config:
            return &settings.typeData.equirectangular_video_config.alpha;
        case Config::PanoramaVideoType::flat_video_config: return &settings.typeData.flat_video_config.alpha;
    }
    // A type value outside the three cases ends here, so the caller can pass the result to a
    // widget without a null check.
    return &settings.typeData.panorama_video_config.alpha;
}

// "Stereo Mode" and, for a stereo video in a mono project, "Use Eye".
template <typename Config_>
void stereo_gui(Engine* engine, Config_& config) {
    combo_enum("Stereo Mode", &config.video_stereo_mode, kStereoModes, 5);
    // With no engine the project counts as mono, which keeps the eye choice available.
    const bool monoProject =
        engine == nullptr || engine->projectSettings().stereo_mode == Config::OutputStereoMode::mono;
    if (monoProject && config.video_stereo_mode != VideoStereoMode::mono) {
        combo_enum("Use Eye", &config.mono_use_eye, kUseEyes, 2);
    }
}

void lut_controls(Config::PanoramaVideoSettings& settings, const VideoColorSlots& slots) {
    PickedPath picked;
    // Without an engine or dialog state the picker is skipped, but the name and contribution of a
    // LUT already loaded are still drawn below.
    if (slots.engine != nullptr && slots.lutDialog != nullptr &&
        MirnSelectFile(slots.engine->widgetServices(), "Open LUT", "cube", *slots.lutDialog, picked)) {
        // The relative path is preferred; the full path is stored only when there is no relative
        // one.
        settings.lut = picked.relativePath.empty() ? picked.path : picked.relativePath;
        // The loader gets the settings rather than a path, so settings.lut must be assigned first.
        // Loading happens only on a pick, not each frame.
        if (slots.lut != nullptr) *slots.lut = load_video_lut(settings, slots.engine);
    }
    // When loading gave null, the path stays in the settings but its name and slider are hidden.
    if (slots.lut == nullptr || *slots.lut == nullptr || settings.lut.empty()) return;
    ImGui::SameLine();
    // The "%s" format keeps a percent sign in a file name from being read as a format code.
    ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", path_file_name(settings.lut).c_str());
    MirnDragFloat("LUT Contribution", &settings.lut_contribution, 0.0005f, 0.0f, 1.0f, "%.03f");
}

}  // namespace

// A collapsed header ends the function early, so extraControls is not run either. Switching a
// group off only hides its widgets: the values stay in the settings and reappear when it is
// switched on again.
void draw_color_gui(Config::PanoramaVideoSettings* settings, const VideoColorSlots& slots,
                    std::function<void()> extraControls) {
    if (settings == nullptr || !ImGui::CollapsingHeader("Color")) return;
    MirnDragFloat("Opacity", alpha_of_type(*settings), 0.001f, 0.0f, 1.0f, "%.3f");
    checkbox("Basic Adjustments", &settings->basic_color_adjustments);
    if (settings->basic_color_adjustments) {
        MirnDragFloat("Contrast", &settings->contrast, 0.0001f, 0.0f, 5.0f, "%.3f");
        MirnDragFloat("Brightness", &settings->brightness, 0.0001f, 0.0f, 5.0f, "%.3f");
        MirnDragFloat3Uniform("Gain", &settings->gain, &settings->gain_lock, 0.001f, 0.001f, 100.0f, "%.3f");
        MirnDragFloat("Hue", &settings->hsv_adjustment.x, 0.0001f, -1.0f, 1.0f, "%.4f");
        MirnDragFloat("Saturation", &settings->hsv_adjustment.y, 0.0001f, -1.0f, 1.0f, "%.4f");
    }
    checkbox("Grayscale", &settings->grayscale);
    checkbox("Use LUT", &settings->use_lut);
    if (settings->use_lut) lut_controls(*settings, slots);
    checkbox("Curve", &settings->use_curve);
    if (settings->use_curve) {
        // The curve widget needs one contiguous array while the settings hold four named points,
        // so they are copied out and written back on every call.
        Vec2 points[4] = {settings->curve.p1, settings->curve.p2, settings->curve.p3, settings->curve.p4};
        MirnCurveEdit("##curve", points);
        settings->curve.p1 = points[0];
        settings->curve.p2 = points[1];
        settings->curve.p3 = points[2];
        settings->curve.p4 = points[3];
    }
    // An empty std::function tests false here; calling it would throw.
    if (extraControls) extraControls();
}

// Takes no settings, so nothing can be edited through it.
void draw_inactive_video_gui() {
    MirnInactiveCombo("Stereo Mode", "");
    MirnInactiveHeader("Color");
    MirnInactiveHeader("Chroma Key");
    MirnInactiveHeader("Matte Key");
}

void EquirectangularVideo::drawInactiveGui() { draw_inactive_video_gui(); }
void VirtualScreen::drawInactiveGui() { draw_inactive_video_gui(); }

void EquirectangularVideo::drawRendererGui(GuiParameters* /*parameters*/, Config::PanoramaVideoSettings* settings,
                                           const StreamPictures& /*pictures*/) {
    if (!impl_ || settings == nullptr) return;
    // The stream drawn is the entity's only one.
    const std::vector<Config::PanoramaVideoStream*> streams = get_enabled_streams(settings);
    // Also protects the front() calls below from an empty list.
    if (streams.size() != 1) return;
    if (streams.front()->typeData.video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::unspecified) {
        drawInactiveGui();
        return;
    }
    Config::PanoramaVideoEquirectangularVideoConfig& config = settings->typeData.equirectangular_video_config;
    stereo_gui(engine(), config);
    const char* const projections[] = {"Equirect 360", "Equirect 180", "Cubemap3x2"};
    combo_enum("Projection", &config.projection, projections, 3);
    if (config.projection == Config::EquirectangularVideoProjection::cubemap3x2) {
        MirnDragFloat("Cubemap Face Extra Angle", &config.cubemap_face_extra_angle, 0.01f, 0.0f, 45.0f, "%.1f°");
    }
    const VideoColorSlots slots = colorSlots();
    draw_color_gui(settings, slots, {});
    // The chroma key section is drawn even without an engine and then gets a null register; the
    // matte section is left out when its slot is null.
    draw_chroma_key_gui(settings, slots.engine != nullptr ? &slots.engine->entityRegister() : nullptr);
    if (slots.matte != nullptr) slots.matte->drawGui(settings->matte_key);
}

void VirtualScreen::drawRendererGui(GuiParameters* /*parameters*/, Config::PanoramaVideoSettings* settings,
                                    const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr) return;
    const std::vector<Config::PanoramaVideoStream*> streams = get_enabled_streams(settings);
    if (streams.size() != 1) return;
    if (streams.front()->typeData.video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::unspecified) {
        drawInactiveGui();
        return;
    }
    Config::PanoramaVideoFlatVideoConfig& flat = settings->typeData.flat_video_config;
    MirnDragFloat("Curvature", &flat.curvature, 0.001f, -1.0f, 1.0f, "%.3f");
    // Curvature may be negative, hence the absolute value. Up to 0.0001 the screen counts as flat
    // and needs no subdivision control; one drag step of 0.001 already shows it.
    if (std::fabs(flat.curvature) > 0.0001f) MirnDragInt("Subdivisions", &flat.subdivisions, 0.1f, 8, 120, "%d");
    stereo_gui(engine(), flat);
    MirnSliderFloat("Anti-Aliasing", &flat.antialiasing, 0.0f, 100.0f, "%.1f %%");
    // While the view is fixed, border and dewarping are shown but locked; further down, either of
    // them being on locks "View Fixed" in turn.
    if (flat.view_fixed) {
        MirnInactiveCheckbox("Border", flat.border.active);
        MirnInactiveCheckbox("Dewarping", flat.dewarping);
    } else {
        checkbox("Border", &flat.border.active);
        if (flat.border.active && ImGui::TreeNode("Border Settings")) {
            MirnDragFloat("Border Width", &flat.border.width, 0.0005f, 0.0f, 1.0f, "%.4f");
            MirnColorEdit4("Border Color", flat.border.color, ImGuiColorEditFlags_AlphaBar);
            checkbox("Round Corners", &flat.border.round_corners);
            ImGui::TreePop();
        }
        checkbox("Dewarping", &flat.dewarping);
        if (flat.dewarping) {
            Config::CameraRigSettingsView& view = flat.dewarping_view;
            MirnSliderFloat("Dewarping FoV", &flat.dewarping_fov_deg, 10.0f, 160.0f, "%.1f °");
            // The widget edits five floats through data(), so the vector must hold at least five
            // before the pointer is taken. Two coefficients become five with three zeros added; a
            // longer list keeps its extra ones.
            view.k.resize(std::max<size_t>(view.k.size(), 5), 0.0f);
            MirnDragFloat5("Dewarping K", view.k.data(), 0.0001f, 0.0f, 0.0f, "%.2f");
            MirnDragVec2("Dewarping Offset", &view.offset, 0.0001f, 0.0f, 0.0f, "%.4f");
            MirnEulerRotationEdit("Dewarping Rotation", view.rotation);
        }
    }
    if (flat.border.active || flat.dewarping) {
        MirnInactiveCheckbox("View Fixed", flat.view_fixed);
    } else {
        checkbox("View Fixed", &flat.view_fixed);
    }
    const Texture texture = single_stream_texture(engine(), pictures, streams.front()->id);
    // The controls wait for a valid picture, whose dimensions give the ratio for the aspect lock.
    if (flat.view_fixed && texture.valid()) {
        Config::ViewFixedData& data = flat.view_fixed_data;
        const char* const modes[] = {"Pixels", "Percent"};
        combo_enum("View Fixed Mode", &data.mode, modes, 2);
        if (data.mode == Config::ViewFixedMode::pixels) {
            // Passing the address of x hands over two ints, which relies on y lying directly after
            // x in Vec2i.
            MirnDragInt2("Top Left Corner", &data.top_left_corner.x, 0.5f, 0, 0, "%d px");
            // The size before the edit tells which side the user changed.
            const Vec2i before = data.size;
            const bool sized = MirnDragInt2("Image Size", &data.size.x, 0.5f, 0, 16000, "%d px");
            // Both widgets are called before their results are combined; inside the condition, ||
            // would skip drawing the checkbox whenever the size changed.
            const bool toggled = checkbox("Lock Aspect", &data.lock_aspect);
            if ((sized || toggled) && data.lock_aspect && texture.height() > 0) {
                const float q = static_cast<float>(texture.width()) / static_cast<float>(texture.height());
                // A changed width sets the height and wins if both sides changed; switching the
                // lock on also starts from the width. For a 2000 x 1000 texture q is 2: width 501
                // gives height 250, as the fraction is cut off, and height 300 gives width 600.
                if (data.size.x != before.x || toggled) {
                    data.size.y = static_cast<int32_t>(static_cast<float>(data.size.x) / q);
                } else if (data.size.y != before.y) {
                    data.size.x = static_cast<int32_t>(static_cast<float>(data.size.y) * q);
                }
            }
        } else {
            const char* const anchors[] = {"Center", "Top left corner"};
            combo_enum("Anchor", &data.percent_pos_mode, anchors, 2);
            MirnDragVec2("Position %", &data.percent_pos, 0.05f, -10000.0f, 10000.0f, "%.01f%%");
            const char* const sizes[] = {"Fill", "Fit", "Stretch", "Width", "Height"};
            combo_enum("Size Mode", &data.percent_size_mode, sizes, 5);
            if (data.percent_size_mode == Config::ViewFixedPercentSizeMode::stretch) {
                // In stretch mode percent_size is the height; the other modes use the same field
                // as their single size, so its value carries over when the mode changes.
                float both[2] = {data.percent_stretch_width, data.percent_size};
                if (MirnDragFloat2("Size", both, 0.05f, 0.0f, 100000.0f, "%.01f%%")) {
                    data.percent_stretch_width = both[0];
                    data.percent_size = both[1];
                }
            } else {
                MirnDragFloat("Size", &data.percent_size, 0.05f, 0.0f, 100000.0f, "%.01f%%");
            }
        }
        // Dear ImGui shows only the text before ## but builds the widget's ID from the whole
        // label, which keeps it apart from other "Rotation" widgets in the panel.
        MirnDragFloat("Rotation##_view_fixed", &data.rotation_deg, 0.1f, 0.0f, 360.0f, "%0.1f °");
        checkbox("Mirror##_view_fixed", &data.flip);
    }
    const VideoColorSlots slots = colorSlots();
    draw_color_gui(settings, slots, {});
    draw_chroma_key_gui(settings, slots.engine != nullptr ? &slots.engine->entityRegister() : nullptr);
    if (slots.matte != nullptr) slots.matte->drawGui(settings->matte_key);
}

}  // namespace Mirn
