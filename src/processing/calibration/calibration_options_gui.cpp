// The set-up sections of the Calibration panel: the options (locked camera, what a capture looks
// for, board and marker settings, the marker check with its results and the alignment of geometry
// quads to a marker, import and export of capture sets, the review of the solver's steps, the
// overlay switches), the calibration presets, and the rig parameters with their reset.

#include <imgui.h>

#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "mirn_resources/calibration_presets.h"
#include "processing/calibration/calibration.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Draws ImGui sections that write an edit straight into the settings passed in, the marker
// settings or the calibration's shared records, in the frame it is made. The marker check and an
// import are only asked for here: a flag requests the check, and a picked path goes back to the
// caller, which loads it after its sections are drawn. The solver's records sit behind locks,
// taken in short blocks, with data before liveState where both are needed. A marker's pose passes
// through quaternions and ends as Euler angles on the matching geometry quads.
constexpr float kGoodMarkerResidual = 1.0f;
constexpr float kSuspectMarkerResidual = 5.0f;
// Longest text, in bytes, that the Copy button hands to the clipboard; anything longer is cut.
constexpr size_t kClipboardLimit = 255;


// Euler angles (radians, about x, y, z) of a unit quaternion for the x_y_z order the geometry
// models are turned with (q = qz qy qx). The pole test follows the usual x-then-y-then-z
// decomposition, applied to the conjugate: conj(qz qy qx) = qx(-a) qy(-b) qz(-c).
Vec3 quad_euler_radians(const Quat& rotation) {
    // Conjugating reverses the product and negates each angle, which is why the three results are
    // negated again on return.
    const Quat q = quat_conj(rotation);
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double n = w * w + x * x + y * y + z * z;
    // Twice this value over n is the sine of the middle angle b, so it runs from -0.5 n to 0.5 n.
    const double t = x * z + w * y;
    double a, b, c;
    // Near the pole a and c turn about the same axis and only their combination is defined, so a
    // is fixed at 0 and c takes the whole turn. The limit is reached at a sine of 0.998, about
    // 86.4 degrees. A 90 degree turn about y has w = y = 0.7071; its conjugate gives t = -0.5, the
    // lower branch, and the result is (0, pi/2, 0).
    if (t > 0.499 * n) {
        a = 0;
        b = M_PI / 2;
        c = 2 * std::atan2(x, w);
    } else if (t < -0.499 * n) {
        a = 0;
        b = -M_PI / 2;
        c = -2 * std::atan2(x, w);
    } else {
        a = std::atan2(2 * (w * x - y * z), 1 - 2 * (x * x + y * y));
        // Dividing by n keeps the argument within about 0.998 of zero here, since the pole
        // branches took the rest; asin would give NaN beyond 1.
        b = std::asin(2 * t / n);
        c = std::atan2(2 * (w * z - x * y), 1 - 2 * (y * y + z * z));
    }
    return Vec3{MIRN_CAST(float, -a), MIRN_CAST(float, -b), MIRN_CAST(float, -c)};
}

// Moves each quad whose id matches to the marker's pose, so several quads sharing one id all land
// on the same marker. Other model types are left alone even when they carry that id.
void align_quads_with_marker(Config::PanoramaVideoSettings& settings, const std::string& id,
                             const MarkerCheckResult& marker) {
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    const Quat global = rotation_quat(rig.global_rotation);
    // The marker's position is spherical and in the rig's frame; it is made cartesian first, then
    // turned by the global rotation, the same turn that the orientation gets below.
    const Vec3 position = quat_rotate(global, spherical_to_cartesian(marker.position));
    Quat turn = quat_multiply(global, Quat{MIRN_CAST(float, marker.rotation[0]), MIRN_CAST(float, marker.rotation[1]),
                                           MIRN_CAST(float, marker.rotation[2]), MIRN_CAST(float, marker.rotation[3])});
    const float len = std::sqrt(turn.w * turn.w + turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
    // The Euler conversion uses formulas that hold for unit quaternions only, and the product of
    // float values drifts from unit length. The test avoids a division by zero.
    if (len > 0) turn = Quat{turn.w / len, turn.x / len, turn.y / len, turn.z / len};
    for (Config::ModelGeometryModelSettings& model : settings.typeData.panorama_video_config.model_geometry_settings.models) {
        if (model.type != Config::ModelGeometryType::quad || model.id != id) continue;
        model.position = position;
        model.rotation = Rotation::fromEulerRadians(quad_euler_radians(turn));
    }
}

}  // namespace

// Draws the options inside the panel's "Calibrate" node. A path picked for import is only written
// to importPath; the caller acts on it later, when no lock taken here is held any more.
void Calibration::drawOptions(Config::PanoramaVideoSettings& settings, std::string& importPath) {
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    // A reference, not a copy: the checkboxes below edit the application's marker settings
    // directly, or this object's own set when there is no engine.
    Config::MarkerSettings& markers = engine_ ? engine_->settings().marker_settings : ownMarkers_;

    {
        // This lock ends with the block, before the sections further down that take it again.
        auto data = data_.lock();
        std::vector<std::string> items = {"No locked camera"};
        // Runs parallel to items: the entry at a position holds that item's camera number, with -1
        // for "No locked camera". Both lists must grow together.
        std::vector<int32_t> cameras = {-1};
        for (const Config::CameraRigSettingsView& view : rig.views) {
            items.push_back("Camera " + std::to_string(view.no));
            cameras.push_back(view.no);
        }
        int index = data->lockedCameraIndex;
        // The list position and the camera number are stored separately because they differ. With
        // views numbered 3 and 7, choosing "Camera 7" gives index 2, number 7 and rig.views[1].
        // The range test guards both lookups.
        if (MirnComboStrings("Locked Camera", &index, items) && index >= 0 && index < int(items.size())) {
            data->lockedCameraIndex = index;
            data->lockedCameraNo = cameras[size_t(index)];
            if (toggles_.lockedForward && data->lockedCameraNo >= 0) {
                arrange_stream_entries_in_ring(&rig, data->lockedCameraNo);
            }
            Quat q = quat_identity();
            // Read after the ring arrangement, so whatever that call did to this view is in the
            // stored rotation. Index 0 is the "no camera" entry, hence the minus one, and it keeps
            // the identity.
            if (index > 0) q = rig.views[size_t(index - 1)].rotation.toQuaternion(RotationOrder::z_y_x);
            // Stored in the order w, x, y, z.
            data->lockedCameraRotation[0] = q.w;
            data->lockedCameraRotation[1] = q.x;
            data->lockedCameraRotation[2] = q.y;
            data->lockedCameraRotation[3] = q.z;
        }
    }

    checkbox("Look For Markers", &markers.look_for_markers_during_capture);
    tooltip_if_last_item_hovered("%s", markers.look_for_markers_during_capture
                                           ? "Capture Image Set will look for single markers as well as calibration boards"
                                           : "Capture Image Set will only look for calibration boards");

    drawBoardAndMarkerSettings();

    if (ImGui::TreeNode("Calibration Check")) {
        drawMarkerCheckSection(settings);
        ImGui::TreePop();
    }

    if (!ImGui::TreeNode("Advanced##_calibration")) return;
    if (ImGui::TreeNode("Save/Load Calibration Images")) {
        label("Allows analysis of problematic calibrations.");
        if (engine_) {
            PickedPath picked;
            if (MirnSelectFile(engine_->widgetServices(), "Import Captures", "mirndata", importDialog_, picked)) {
                importPath = picked.path;
            }
            if (ImGui::Button("Export Captures")) {
                // The dialog is a member because it lives over many frames: the button creates it,
                // and the draw call below polls it in each frame until a folder is chosen.
                exportDialog_ = GuiOpenFile::createPickFolder(engine_->widgetServices(),
                                                              "Select folder for saving calibration data", "");
            }
            if (exportDialog_ && exportDialog_.draw() == kFileDialogChosen) exportCaptures(exportDialog_.getResult().path);
        }
        ImGui::TreePop();
    }
    // The solver works on these records while it runs, so they are not touched then.
    if (!calibrating_.load()) {
        auto data = data_.lock();
        auto live = liveState_.lock();
        // The checkbox returns true only in the frame it changes. Switching it on with a camera
        // locked arranges the rig at once; switching it off leaves the rig as it is.
        if (checkbox("Locked Forward", &toggles_.lockedForward) && toggles_.lockedForward && data->lockedCameraNo >= 0) {
            arrange_stream_entries_in_ring(&rig, data->lockedCameraNo);
        }
        if (data->history.size() > 1 && ImGui::TreeNode("Detailed Calibration Process Review")) {
            int step = data->reviewStep;
            // The clamp also covers typed values, so the step is a valid index into the history:
            // with five states it runs from 0 to 4.
            if (MirnDragInt("Step", &step, 0.05f, 0, MIRN_CAST(int32_t, data->history.size()) - 1, "%d",
                            ImGuiSliderFlags_AlwaysClamp)) {
                data->reviewStep = step;
                *live = data->history[MIRN_CAST(size_t, step)];
            }
            ImGui::TextColored(im_color(color_white()), "Average Reprojection Error: %.3f pixels", live->meanError);
            label("Description: %s", live->description.c_str());
            tooltip_if_last_item_hovered("%s", live->description.c_str());
            ImGui::TreePop();
        }
    }
    checkbox("Show Boards", &toggles_.showBoards);
    checkbox("Show Cameras", &toggles_.showCameras);
    checkbox("Use AprilTag 2", &markers.use_april_tag_detection);
    tooltip_if_last_item_hovered("Can give better results, but takes much longer to compute");
    ImGui::TreePop();
}

void Calibration::drawMarkerCheckSection(Config::PanoramaVideoSettings& settings) {
    // Only raises a request; the result arrives in calibrationCheckData_ and is shown by the code
    // below in a later frame.
    if (ImGui::Button("Check Calibration Using Marker")) markerCheckRequested_ = true;
    tooltip_if_last_item_hovered("Place a marker so it is seen by two cameras and this will check if calibration seems ok");
    checkbox("Force Non-Linear", &toggles_.forceNonLinear);

    auto check = calibrationCheckData_.lock();
    if (!check->hasResult) return;
    // A check that saw no marker leaves steps without markers: say so rather than show an empty
    // result.
    if (check->steps.empty() || check->steps.back().markers.empty()) {
        MirnColoredText(color_orange(), "No Markers Detected");
        return;
    }
    checkbox("Show Markers", &toggles_.showMarkers);
    checkbox("Marker Images", &toggles_.showMarkerImages);
    checkbox("Show Rays", &toggles_.showRays);
    if (!ImGui::TreeNodeEx("Result##_calibration_marker_res", ImGuiTreeNodeFlags_DefaultOpen)) return;
    // Only the last step's markers are listed, the same step that the 3D overlay draws.
    const std::vector<MarkerCheckResult>& results = check->steps.back().markers;
    for (size_t i = 0; i < results.size(); ++i) {
        const MarkerCheckResult& marker = results[i];
        // The widgets in each row share their labels, so the row index goes on the ID stack to
        // keep "Copy" and "Geometry Control" of different markers apart.
        ImGui::PushID(std::to_string(i).c_str());
        ImGui::TextColored(im_color(color_white()), "Marker ID: %d", marker.markerId);
        if (marker.rayIntersection) {
            MirnColoredText(color_white(), "Result computed using ray intersection:");
            ImGui::TextColored(im_color(color_white()), "Marker size difference: %f m", marker.sizeDifference);
            MirnColoredText(color_white(), "(Between measured and given marker sizes)");
        } else {
            MirnColoredText(color_white(), "Result computed using non-linear optimization:");
            ImGui::TextColored(im_color(color_white()), "Distance to marker center: %.3f m", marker.position[0]);
            const Vec3 p = spherical_to_cartesian(marker.position);
            ImGui::TextColored(im_color(color_white()), "Marker position: [%.2f, %.2f, %.2f] (m)", p.x, p.y, p.z);
            ImGui::SameLine();
            if (ImGui::Button("Copy")) {
                // The copied text has four decimals where the line on screen has two, so pasted
                // coordinates lose less.
                std::string text = format_string("%.4f, %.4f, %.4f", p.x, p.y, p.z);
                if (text.size() > kClipboardLimit) text.resize(kClipboardLimit);
                ImGui::SetClipboardText(text.c_str());
            }
            double sum = 0;
            for (const MarkerObservation& o : marker.observations) sum += o.meanError;
            // The mean over cameras of each camera's own mean error, so every camera counts
            // equally however many corners it saw. Cameras at 0.6 and 1.0 pixels give 0.8. The
            // empty test avoids dividing by zero.
            const float m = marker.observations.empty() ? 0.0f : float(sum / double(marker.observations.size()));
            if (m < kGoodMarkerResidual) {
                MirnColoredText(color_green(), "Detection OK");
                tooltip_if_last_item_hovered("Residual Error: %.2f px", m);
            } else {
                ImGui::TextColored(im_color(m < kSuspectMarkerResidual ? color_orange() : color_red()),
                                   "Residual error: %.2f px", m);
                tooltip_if_last_item_hovered("Residual error should be below 1.0 pixels");
            }
        }
        std::string seen;
        for (const MarkerObservation& o : marker.observations) seen += std::to_string(o.camera) + " ";
        ImGui::TextColored(im_color(color_white()), "Seen in cameras: %s", seen.c_str());
        if (ImGui::TreeNode("Geometry Control")) {
            bool anyQuad = false;
            // The loop only notes which quad was clicked, and the alignment runs after it. An
            // empty string means no click, which works because quads without an id get no button.
            std::string pressed;
            for (const Config::ModelGeometryModelSettings& model :
                 settings.typeData.panorama_video_config.model_geometry_settings.models) {
                if (model.type != Config::ModelGeometryType::quad || model.id.empty()) continue;
                anyQuad = true;
                const std::string button = "Align Quad \"" + model.id + "\" With Marker";
                if (ImGui::Button(button.c_str())) pressed = model.id;
            }
            if (!anyQuad) MirnColoredText(color_white(), "Add a Quad with an Id to geometry to use this feature");
            if (!pressed.empty()) align_quads_with_marker(settings, pressed, marker);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
}

void Calibration::drawRemoteAndPresets(Config::PanoramaVideoSettings& settings) {
    drawRemoteCalibration(settings);
    if (!ImGui::TreeNode("Calibration Presets##_calibration")) return;
    // One row of the combo. A bundled preset carries its parsed rig; one from the folder carries
    // only its name, and its rig stays at the defaults until the row is chosen.
    struct Preset {
        std::string name;
        bool fromFile = false;
        Config::CameraRigSettings rig;
    };
    std::vector<Preset> presets;
    for (int32_t i = 0; i < mirn_rs::calibrations::preset_count(); ++i) {
        Option<Config::CameraRigSettings> rig =
            Config::CameraRigSettings::New::loadFromMemory(mirn_rs::calibrations::preset_config(i));
        // A bundled preset that does not parse is left out, so a row's position in this list need
        // not equal its bundled index. Selections must therefore go through this list.
        if (rig) presets.push_back({mirn_rs::calibrations::preset_name(i), false, rig.value});
    }
    const std::string folder = engine_ ? engine_->settings().camera_calibration_path : std::string();
    if (!folder.empty()) {
        for (const std::string& path : list_directory(expand_environment_variables(folder).c_str(), false)) {
            // The files are listed anew in each frame the node is open, but their contents are
            // read only on selection. The name drops its extension, which is added back when the
            // path is built.
            if (path_extension(path) == "camera") presets.push_back({path_stem(path), true, {}});
        }
    }
    std::vector<std::string> names;
    for (const Preset& preset : presets) names.push_back(preset.name);
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    int selected = selectedPreset_;
    if (MirnComboStrings("Preset", &selected, names) && selected >= 0 && selected < int(presets.size())) {
        selectedPreset_ = selected;
        const Preset& preset = presets[size_t(selected)];
        if (!preset.fromFile) {
            // Replaces the whole rig, not just some of its fields.
            rig = preset.rig;
        } else {
            // The folder and the file name joined with one separator (a folder setting written
            // without the trailing slash is the usual case).
            std::string joined = folder;
            // Folder "cams" and folder "cams/" both lead to "cams/wide.camera" for the preset
            // "wide".
            if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
            const std::string path = expand_environment_variables(joined + preset.name + ".camera");
            // A failed load leaves the current rig unchanged and logs the path.
            Option<Config::CameraRigSettings> loaded = Config::CameraRigSettings::New::load(path.c_str());
            if (loaded) rig = loaded.value;
            else MIRN_LOG_ERROR("Could not load camera file! File path: %s", path.c_str());
        }
    }
    tooltip_if_last_item_hovered(
        "Mirn includes some calibrations for common cameras, selecting one will overwrite the current calibration. "
        "If the 'Camera Calibration' path in Application Settings is set, Mirn will also show those calibration in "
        "this menu.");
    ImGui::TreePop();
}

void Calibration::drawRigParameters(Config::PanoramaVideoSettings& settings, const std::function<void()>& rigParameters) {
    if (ImGui::Button("Reset")) {
        int32_t start = -1;
        // The lock lasts only for this statement and is released before the reset runs. A start of
        // -1 means no locked camera.
        if (toggles_.lockedForward) start = data_.lock()->lockedCameraNo;
        reset_stream_entries(&settings, start);
    }
    if (rigParameters) rigParameters();
}

}  // namespace Mirn
