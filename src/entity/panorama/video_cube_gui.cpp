// The video cube's part of the panorama video editor: stitching (blending, geometry, seams),
// the colour section with per-camera gains, chroma and matte keys, the horizon, and the
// per-camera calibration. Render thread, inside a Dear ImGui frame.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/panorama/horizon_drag_tool.h"
#include "entity/panorama/matte_key.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama/view_field_of_view.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "processing/calibration/calibration.h"
#include "processing/manual_adjustment.h"
#include "utils/checked_cast.h"
#include "utils/str.h"

namespace Mirn {

namespace {
// Edits the settings in place, once per frame: each widget reads a value and writes it back, so a
// change made by one widget is seen by those drawn after it. The highlighted camera pair is
// cleared first and set again by whichever seam is under the mouse, and setUniforms later compares
// it with each seam's cameras. The number of seams is compiled into the GPU program, so adding or
// deleting one calls rebuildPrograms, while moving a slider only changes uniforms. The gain rows
// and the rig parameters are passed as callbacks to the colour and calibration panels, which place
// them among their own widgets.
const char* const kExclusive = "Asymmetric, Stereo and Plane are mutually exclusive";

// Tells a seam plane that was never set from an edited one. All three components must be below the
// bound, so {0, 0, 0} passes and {0, 0, 0.5} does not; a NaN fails the comparison and counts as
// set.
bool near_zero(Vec3 v) {
    return std::fabs(v.x) < 0.00011920929f && std::fabs(v.y) < 0.00011920929f && std::fabs(v.z) < 0.00011920929f;
}

// A checkbox shown inactive, with the reason as tooltip, while `blocked`.
bool exclusive_checkbox(const char* label, bool* value, bool blocked) {
    if (!blocked) return checkbox(label, value);
    MirnInactiveCheckbox(label, *value);
    tooltip_if_last_item_hovered("%s", kExclusive);
    // False means "not changed", so a caller that acts on a change does nothing while the box is
    // blocked.
    return false;
}

// The angles are derived afresh from the rotation each frame, and the rotation is written only
// after an edit. Without the early return, merely showing the widget would pass the rotation
// through Euler angles every frame and let rounding creep in.
bool euler_degrees_drag(const char* label, Rotation& rotation, float speed) {
    Vec3 angles = rig_euler_degrees(rotation);
    if (!MirnDragVec3(label, &angles, speed, 0.0f, 0.0f, "%.1f°")) return false;
    rotation = Rotation::fromEulerDegrees(angles);
    return true;
}

// "Stitching (<provider>[, detail])###_stitching_header": the text after "###" keeps the header's
// open state while the label changes.
std::string stitching_header(GeometryProvider* provider, const Config::PanoramaVideoPanoramaVideoConfig& stitched) {
    std::string header = std::string("Stitching (") + (provider != nullptr ? provider->getName().name : "");
    // Without a provider the type is -1 and the label becomes "Stitching ()".
    const int32_t type = provider != nullptr ? provider->getName().type : -1;
    if (type == static_cast<int32_t>(GeometryType::sphere)) {
        // A stitch distance of 2.5 adds ", 2.5 m" after the provider's name.
        header += format_string(", %.01f m", stitched.stitch_distance);
    } else if (type == static_cast<int32_t>(GeometryType::gpu_auto)) {
        switch (stitched.gpu_auto_settings.quality) {
            // Low adds no detail, so the header then shows the provider's name alone.
            case Config::GpuAutoQuality::low: break;
            case Config::GpuAutoQuality::medium: header += ", Medium"; break;
            case Config::GpuAutoQuality::high: header += ", High"; break;
            case Config::GpuAutoQuality::ultra_high: header += ", Ultra High"; break;
        }
    }
    return header + ")###_stitching_header";
}

}  // namespace

// Placeholder for the whole editor while no stream has a capture type; it reads and changes no
// settings.
void VideoCube::drawInactiveGui() {
    MirnInactiveCheckbox("Show Camera IDs");
    for (const char* header : {"Stitching", "Color", "Chroma Key", "Matte Key", "Horizon", "Calibration"}) {
        MirnInactiveHeader(header);
    }
}

// Runs inside the colour section through the callback given to draw_color_gui. The gains are
// offered only with basic adjustments on because setUniforms sends color_gain only then; stored
// gains are kept while the switch is off.
void VideoCube::drawGainGui(const std::vector<int32_t>& sortedIds, Config::PanoramaVideoSettings* settings) {
    if (settings == nullptr) return;
    if (!settings->basic_color_adjustments) {
        MirnInactiveText("Individual Gain Adjustments");
        tooltip_if_last_item_hovered("Enable basic adjustments to set individual gain adjustments");
        return;
    }
    // A closed node pushes nothing, so this return must come before the TreePop at the end.
    if (!ImGui::TreeNode("Individual Gain Adjustments")) return;
    if (ImGui::Button("Reset Gains")) {
        for (int32_t id : sortedIds) {
            // A gain of 1 per channel is the neutral value. Ids without a stream entry are
            // skipped, and each view's drag lock stays as it was.
            if (auto* view = find_stream_entry(settings, id)) view->color_gain = Vec3{1, 1, 1};
        }
    }
    for (int32_t id : sortedIds) {
        Config::CameraRigSettingsView* view = find_stream_entry(settings, id);
        if (view == nullptr) continue;
        // The camera id in the label also gives each row its own ImGui id.
        MirnDragFloat3Uniform(format_string("Cam %d Gains", id).c_str(), &view->color_gain, &view->color_gain_drag_lock,
                              0.0001f, 0.0f, 0.0f, "%.4f");
    }
    ImGui::TreePop();
}

void VideoCube::drawRendererGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings,
                                const StreamPictures& pictures) {
    if (!impl_ || settings == nullptr) return;
    // Cleared every frame before any seam is drawn, so the highlight goes away once the mouse
    // leaves the seam or the section is closed.
    setHighlighted(-1, -1);
    // One stream with a capture type is enough; an empty stream list counts as no source.
    const bool anySource = std::any_of(settings->streams.begin(), settings->streams.end(), [](const auto& s) {
        return s.typeData.video.capture.impl != Config::PanoramaVideoStreamCaptureVideoType::unspecified;
    });
    if (!anySource) {
        drawInactiveGui();
        return;
    }
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings->typeData.panorama_video_config;
    // The sorted list is a local copy, so the cube's own order is untouched. The pair combos and
    // the picture lookup below use positions in this sorted list, not camera ids.
    std::vector<int32_t> ids = streamIds();
    std::sort(ids.begin(), ids.end());
    checkbox("Show Camera IDs", &stitched.show_camera_ids);

    std::vector<GeometryProvider*> providers = geometryProviders();
    int selected = selectedProvider();
    // `selected` is an index into `providers`, so selectedProvider() has to be in range whenever
    // that list is not empty.
    GeometryProvider* shown = providers.empty() ? nullptr : providers[MIRN_CAST(size_t, selected)];
    const std::string header = stitching_header(shown, stitched);
    if (ImGui::CollapsingHeader(header.c_str())) {
        MirnSliderFloat("Blend Distance", &stitched.blend_distance, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        MirnSliderFloat("Blend Curve", &stitched.blend_curve, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        // The getter captures nothing; the provider list reaches it through the `data` pointer
        // passed to MirnCombo.
        const ComboItemGetter providerName = [](void* data, int i) -> const char* {
            return (*static_cast<std::vector<GeometryProvider*>*>(data))[MIRN_CAST(size_t, i)]->getName().name;
        };
        if (MirnCombo("Type", &selected, providerName, &providers, MIRN_CAST(int, providers.size()))) {
            // Two records of the choice change together: the cube keeps the list index, the
            // settings keep the geometry type. The header label was built earlier, so it shows the
            // new provider from the next frame.
            setSelectedProvider(selected);
            stitched.geometry = static_cast<GeometryType>(providers[MIRN_CAST(size_t, selected)]->getName().type);
        }
        checkbox("Show Stitch Zones", &stitched.show_stitch_zones);
        // The settings' geometry decides what is drawn and edited; it may name no provider.
        GeometryProvider* provider = getGeometryProvider(static_cast<int32_t>(stitched.geometry));
        if (provider != nullptr) provider->drawGui(settings);
        if (ManualAdjustment* adjustment = manualAdjustment()) adjustment->drawGui(parameters, settings);
        // A pair needs two cameras; the size check also keeps the clamp bounds below valid.
        if (ids.size() >= 2 && ImGui::TreeNode("Stitch Zone Position Control")) {
            std::vector<std::string> names;
            for (int32_t id : ids) names.push_back(format_string("%d", id));
            MirnComboStrings("Cam 1", &pairCam1_, names);
            MirnComboStrings("Cam 2", &pairCam2_, names);
            // The two picks are kept between frames while the camera list can shrink. With four
            // cameras reduced to two, a stored 3 becomes 1 before it is used as an index.
            pairCam1_ = std::clamp(pairCam1_, 0, static_cast<int>(ids.size()) - 1);
            pairCam2_ = std::clamp(pairCam2_, 0, static_cast<int>(ids.size()) - 1);
            if (ImGui::Button("Add Controls For Camera Pair") &&
                add_stitch_adjustment(*settings, ids[static_cast<size_t>(pairCam1_)], ids[static_cast<size_t>(pairCam2_)])) {
                // The seam count is the program's STITCH_ZONE_ADJUSTMENTS define, so a new seam
                // needs a rebuild; nothing is rebuilt when no seam was added.
                rebuildPrograms(settings);
            }
            auto& seams = stitched.stitch_adjustments;
            for (size_t i = 0; i < seams.size();) {
                Config::StitchAdjustment& seam = seams[i];
                // Every seam uses the same labels ("Stereo", "Delete" and so on), so the index
                // keeps their ImGui ids apart.
                ImGui::PushID(static_cast<int>(i));
                // IsItemHovered looks only at the last item drawn, so the result is collected
                // after each widget.
                bool hovered = false;
                const std::string label = format_string("Cam %d <-> %d", seam.cam_id_1, seam.cam_id_2);
                if (seam.use_asymmetric_adjustment) {
                    // The first value is the seam's plain amount; setUniforms sends the other
                    // three together as its asymmetric amount.
                    float values[4] = {seam.adjustment, seam.asymmetric_adjustment, seam.asymmetric_adjustment_up_down.x,
                                       seam.asymmetric_adjustment_up_down.y};
                    if (MirnSliderFloat4(label.c_str(), values, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
                        seam.adjustment = values[0];
                        seam.asymmetric_adjustment = values[1];
                        seam.asymmetric_adjustment_up_down = Vec2{values[2], values[3]};
                    }
                    hovered |= ImGui::IsItemHovered();
                } else if (seam.use_plane_adjustment) {
                    // stitch_plane_normal turns the up axis about x by Phi, then about y by Theta,
                    // so 0 and 0 give the normal (0, 1, 0). Offset is passed on beside the normal.
                    MirnDragFloat("Phi", &seam.plane_adjustment.x, 0.1f, 0.0f, 0.0f, "%.01f °");
                    hovered |= ImGui::IsItemHovered();
                    MirnDragFloat("Theta", &seam.plane_adjustment.y, 0.1f, 0.0f, 0.0f, "%.01f °");
                    hovered |= ImGui::IsItemHovered();
                    MirnDragFloat("Offset", &seam.plane_adjustment.z, 0.01f, 0.0f, 0.0f, "%.3f");
                    hovered |= ImGui::IsItemHovered();
                } else {
                    // Also the layout for stereo seams, where this slider is the amount for every
                    // eye but the right one.
                    MirnSliderFloat(label.c_str(), &seam.adjustment, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
                    hovered |= ImGui::IsItemHovered();
                }
                // Each of the three boxes is blocked while either of the others is on, so the
                // editor cannot turn on a second mode before the first is turned off.
                exclusive_checkbox("Asymmetric", &seam.use_asymmetric_adjustment,
                                   seam.use_stereo_adjustment || seam.use_plane_adjustment);
                hovered |= ImGui::IsItemHovered();
                exclusive_checkbox("Stereo", &seam.use_stereo_adjustment,
                                   seam.use_asymmetric_adjustment || seam.use_plane_adjustment);
                hovered |= ImGui::IsItemHovered();
                // A plane still at zero gets a starting value from the two cameras' rig entries.
                // One already edited is kept, so switching the mode off and on does not lose it;
                // with either entry missing it stays at zero.
                if (exclusive_checkbox("Plane", &seam.use_plane_adjustment,
                                       seam.use_asymmetric_adjustment || seam.use_stereo_adjustment) &&
                    near_zero(seam.plane_adjustment)) {
                    const Config::CameraRigSettingsView* a = find_stream_entry(settings, seam.cam_id_1);
                    const Config::CameraRigSettingsView* b = find_stream_entry(settings, seam.cam_id_2);
                    if (a != nullptr && b != nullptr) seam.plane_adjustment = stitch_plane_start(*a, *b);
                }
                hovered |= ImGui::IsItemHovered();
                if (seam.use_stereo_adjustment) {
                    // setUniforms uses this amount in place of the plain one when drawing the
                    // right eye.
                    MirnSliderFloat("Right Eye", &seam.right_eye_adjustment, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
                    hovered |= ImGui::IsItemHovered();
                }
                if (hovered) setHighlighted(seam.cam_id_1, seam.cam_id_2);
                const bool deleted = ImGui::Button("Delete");
                // Hovering Delete highlights the pair too, except in the frame of the click, when
                // the seam is about to go.
                if (ImGui::IsItemHovered() && !deleted) setHighlighted(seam.cam_id_1, seam.cam_id_2);
                // Must precede the `continue` below, or the ImGui id stack would be left
                // unbalanced.
                ImGui::PopID();
                if (deleted) {
                    // After the erase `seam` no longer refers to this seam, and the next one has
                    // moved into index i, hence no increment. Deleting index 1 of three puts the
                    // former index 2 at 1, and the loop visits it there.
                    seams.erase(seams.begin() + static_cast<std::ptrdiff_t>(i));
                    rebuildPrograms(settings);
                    continue;
                }
                ++i;
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Advanced###_advanced_stitching")) {
            if (provider != nullptr) provider->drawExtraGui(settings);
            checkbox("Space Sharing", &stitched.use_space_sharing);
            ImGui::TreePop();
        }
    }

    const VideoColorSlots slots = colorSlots();
    // The callback refers to locals of this call, so it may only be run while draw_color_gui is
    // running.
    draw_color_gui(settings, slots, [&] { drawGainGui(ids, settings); });
    draw_chroma_key_gui(settings, slots.engine != nullptr ? &slots.engine->entityRegister() : nullptr);
    if (slots.matte != nullptr) slots.matte->drawGui(settings->matte_key);

    drawHorizonGui(parameters, settings);

    // The rig's parameter editors, drawn by the Calibration panel inside its "Rig Parameters" node.
    const auto rigParameters = [&] {
        // Collected for the sorted `ids`, because a camera's position in that list is used below
        // as the index of its picture.
        const std::vector<Texture> textures = collectStreamTextures(nullptr, ids, pictures);
        euler_degrees_drag("Rig Rotation", stitched.camera_rig.global_rotation, 0.1f);
        tooltip_if_last_item_hovered("This is also used to control horizon");
        for (int32_t id : ids) {
            // A closed node needs no TreePop, whereas the missing-data path below has to pop
            // before it continues.
            if (!ImGui::TreeNode(format_string("Camera %d", id).c_str())) continue;
            Config::CameraRigSettingsView* view = find_stream_entry(settings, id);
            if (view == nullptr) {
                ImGui::TextUnformatted("No calibration data found");
                ImGui::TreePop();
                continue;
            }
            MirnDragVec3("Position", &view->position, 0.0001f, 0.0f, 0.0f, "%.4f m");
            // The widget edits five floats through a raw pointer, so a shorter list is first
            // filled up with zeros: three coefficients become {k0, k1, k2, 0, 0}. A longer list
            // keeps its extra entries.
            view->k.resize(std::max<size_t>(view->k.size(), 5), 0.0f);
            MirnDragFloat5("K", view->k.data(), 0.0001f, 0.0f, 0.0f, "%.2f");
            MirnDragVec2("Offset", &view->offset, 0.0001f, 0.0f, 0.0f, "%.4f");
            euler_degrees_drag("Rotation", view->rotation, 0.005f);
            // Stored in radians and shown in degrees, so 1.5 appears as 85.9°. It is converted
            // back only after an edit, so display alone never changes the stored value.
            float degrees = view->max_theta * 180.0f / std::numbers::pi_v<float>;
            if (MirnDragFloat("Max Theta", &degrees, 0.001f, 0.0f, 360.0f, "%.1f°", ImGuiSliderFlags_AlwaysClamp)) {
                view->max_theta = degrees * std::numbers::pi_v<float> / 180.0f;
            }
            tooltip_if_last_item_hovered(
                "Max-theta: the maximum, angle out from optical center axis, that the camera will project light.");
            // Estimates for the picture this camera delivers (none before its first picture).
            const Texture& picture = textures[static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin())];
            if (picture.valid()) {
                draw_field_of_view_estimates(*view, picture.width(), picture.height(), stitched.camera_rig);
            }
            if (ImGui::TreeNode("Calibration Manipulation")) {
                if (ImGui::Button(format_string("Center Position On Camera %d", id).c_str())) {
                    center_rig_position_on(*settings, ids, id);
                }
                if (ImGui::Button(format_string("Center Camera %d Rotation on New Forward", id).c_str())) {
                    // newForward_ is one value shared by all cameras' nodes. Its editor is drawn
                    // below the button, so a click uses the rotation as it stood before this
                    // frame's edit.
                    center_rig_rotation_on(*settings, ids, id, newForward_);
                }
                MirnRotationEdit("New Forward", newForward_);
                ImGui::TreePop();
            }
            ImGui::TreePop();
        }
    };
    // With a calibration object, its panel decides where the rig parameters appear; without one
    // they get a plain header, so the rig can still be edited by hand.
    if (Calibration* calibration = getCalibration()) {
        calibration->drawGui(rigParameters, *settings);
    } else if (ImGui::CollapsingHeader("Calibration###_calibration_header")) {
        rigParameters();
    }
}

}  // namespace Mirn
