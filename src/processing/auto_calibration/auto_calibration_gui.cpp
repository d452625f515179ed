// The continuous calibration's section of the calibration panel and its "Inspect" window: the
// settings, the quality of the current calibration and of the hypothesis, the solver steps of
// the hypothesis, and the keyframe images with the observed (green) and re-projected (blue)
// feature points. Render thread, inside an ImGui window.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/lens_model.h"
#include "math/quat.h"
#include "math/ray.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_impl.h"
#include "utils/checked_cast.h"
#include "utils/str.h"
#include "window/window.h"

namespace Mirn {

namespace {
// Draws the calibration's tree of settings and, from inside it, a modal window that shows a
// finished hypothesis step by step. The widgets edit the passed settings and the state in Impl
// directly, so a change counts as soon as it is made. The panel, the window and selectedStep()
// share the index traceStep, and moving it in either place also rewrites the rotations of the live
// rig. The window records where each image lands on the screen as it lays them out, so the images
// have to be placed before any cross is drawn over them.
constexpr int32_t kEscapeKey = 256;
constexpr float kImageGap = 30.0f;
constexpr float kInspectChrome = 250.0f;  // room for the controls above the images
// In screen pixels and not multiplied by the image scale, so a cross keeps its size however far
// the images are shrunk.
constexpr float kCrossHalfSize = 7.0f;

// Leaves *q untouched when the step has no rotation for the camera, so a caller has to test the
// result before it uses q.
bool step_rotation(const AutoCalibrationSolver::TraceEntry& step, int32_t camera, Quat* q) {
    const auto found = step.rotations.find(camera);
    if (found == step.rotations.end()) return false;
    *q = found->second;
    return true;
}

// The point two rays of a pair stand for: the midpoint of their closest approach when it lies in
// front of both, else the midpoint of the points 3.5 along each.
Vec3 pair_point(const Ray& a, const Ray& b) {
    Vec3 mid;
    if (closest_points_of_rays(a, b, &mid)) return mid;
    // For unit rays from (0, 0, 0) and (1, 0, 0) that both run along (0, 0, -1), this line gives
    // the midpoint of (0, 0, -3.5) and (1, 0, -3.5), which is (0.5, 0, -3.5).
    return (a.at(kFallbackDistance) + b.at(kFallbackDistance)) * 0.5f;
}

// Pixel of a rig-frame point in a camera of the rig turned by `rotation`; false at the lens centre.
bool project_to_camera(const Config::CameraRigSettingsView& view, const Quat& rotation, Vec2i size, Vec3 point,
                       Vec2* pixel) {
    // The conjugate undoes the camera's turn. The position has to be subtracted first, or the
    // point would be turned about the rig's origin and not about the lens.
    const Vec3 local = quat_rotate(quat_conj(rotation), point - view.position);
    // The negated comparison refuses a NaN length as well as zero.
    if (!(length(local) > 0.0f)) return false;
    float k[5] = {};
    // Missing coefficients stay zero, so a view with fewer than five still projects; two given
    // values fill k[0] and k[1] only.
    for (size_t i = 0; i < 5 && i < view.k.size(); ++i) k[i] = view.k[i];
    const float offset[2] = {view.offset.x, view.offset.y};
    const float p[3] = {local.x, local.y, local.z};
    float uv[2], px[2];
    lens_project(k, offset, p, uv);
    image_plane_to_pixel(size.x, size.y, uv, px);
    // Tested before the output is written: a failed call leaves *pixel as it was, and no infinite
    // or NaN coordinate reaches the draw list.
    if (!std::isfinite(px[0]) || !std::isfinite(px[1])) return false;
    *pixel = Vec2{px[0], px[1]};
    return true;
}

ImTextureID texture_id(const Texture& texture) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id()));
}

}  // namespace

// The plain percentage appears once histories_full() accepts a non-empty set, so a quality of
// 0.873 reads "Quality: 87.3%". Until then the label also shows how many of the slots of all
// histories together are filled. An empty set counts as still calculating and reads 0/0.
std::string AutoCalibration::qualityLabel(const char* caption, const ErrorHistories& errors) {
    const float quality = histories_quality(errors);
    if (!errors.empty() && histories_full(errors)) {
        return format_string("%s: %.01f%%", caption, double(quality * 100.0f));
    }
    int32_t held = 0, slots = 0;
    for (const CameraErrorHistory& h : errors) {
        held += h.count();
        slots += CameraErrorHistory::kCapacity;
    }
    return format_string("%s: calculating%s (%d/%d, %.01f%%)", caption, loading_dots_spaced(), held, slots,
                         double(quality * 100.0f));
}

// The two diagonals meet exactly on the marked point: centre (100, 50) with half size 7 gives
// lines from (107, 57) to (93, 43) and from (93, 57) to (107, 43).
void AutoCalibration::drawCross(ImDrawList* list, Vec2 centre, float halfSize, Vec4 colour) {
    const ImU32 packed = ImGui::ColorConvertFloat4ToU32(ImVec4(colour.x, colour.y, colour.z, colour.w));
    const float x = centre.x, y = centre.y, s = halfSize;
    list->AddLine(ImVec2(x + s, y + s), ImVec2(x - s, y - s), packed, 1.0f);
    list->AddLine(ImVec2(x - s, y + s), ImVec2(x + s, y - s), packed, 1.0f);
}

void AutoCalibration::drawGui(Config::PanoramaVideoSettings& settings) {
    if (impl_) impl_->drawGui(settings);
}

const AutoCalibrationSolver::TraceEntry* AutoCalibration::Impl::selectedStep() {
    // Ceres reports the starting state as iteration 0, so a trace with a single entry has no step
    // to choose from.
    if (!hypothesis.hasValue() || hypothesis.value.trace.size() <= 1) return nullptr;
    const int32_t last = MIRN_CAST(int32_t, hypothesis.value.trace.size()) - 1;
    // Written back to the member, because a new hypothesis can have a shorter trace than the one
    // the index was chosen on: index 40 with 12 entries becomes 11.
    traceStep = std::clamp(traceStep, 0, last);
    const AutoCalibrationSolver::TraceEntry& step = hypothesis.value.trace[MIRN_CAST(size_t, traceStep)];
    // Callers index ray_sets with the step's ray_set without a check of their own and rely on this
    // one.
    if (step.ray_set < 0 || size_t(step.ray_set) >= hypothesis.value.ray_sets.size()) return nullptr;
    // Points into the hypothesis's trace, so it must not be kept beyond the life of that
    // hypothesis.
    return &step;
}

void AutoCalibration::Impl::drawGui(Config::PanoramaVideoSettings& settings) {
    Config::AutoCalibrationSettings& options = settings.auto_calibration;
    // Clearing the "Active" box below therefore removes the whole section from the next call on;
    // it cannot be ticked again from here.
    if (!options.active) return;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    // ImGui builds the id from the part after ### alone, so the node stays open when the visible
    // title changes with the auto setting.
    const char* title = options.auto_apply_hypothesis
                            ? "Continuous Calibration (Active, Auto)###_continuous_calibration"
                            : "Continuous Calibration (Active)###_continuous_calibration";
    if (!ImGui::TreeNode(title)) return;
    ImGui::Checkbox("Active", &options.active);
    ImGui::Checkbox("Auto Apply Hypothesis", &options.auto_apply_hypothesis);
    if (options.auto_apply_hypothesis) {
        MirnDragPercent("Auto Improvement Threshold", &options.auto_improvement_threshold, 0.0f, 100.0f, "%.01f %%");
        tooltip_if_last_item_hovered(
            "If current quality is below this value and the hypothesis is above it then the "
            "hypothesis will be applied as the new calibration.");
    } else if (hypothesis.hasValue()) {
        // Assigns the whole rig, so rotations left behind by moving the "Step" control are
        // replaced too.
        if (ImGui::Button("Apply Calibration Hypothesis")) rig = hypothesis.value.camera_rig;
    } else {
        MirnInactiveButton("Apply Calibration Hypothesis");
    }
    ImGui::Checkbox("Save On Change", &options.save_on_change);
    tooltip_if_last_item_hovered(
        "If checked the project will be automatically saved when Continuous Calibration changes the calibration");
    // Tested again because the checkbox above may have cleared the flag during this call.
    if (options.active) {
        ImGui::TextUnformatted(AutoCalibration::qualityLabel("Quality", currentErrors).c_str());
        if (hypothesis.hasValue()) {
            ImGui::TextUnformatted(AutoCalibration::qualityLabel("Hypothesis Quality", hypothesisErrors).c_str());
        } else {
            ImGui::Text("Hypothesis: gathering data (%zu/%d)", size_t(observations.count()),
                        options.observation_batch_size);
        }
    }

    if (ImGui::TreeNode("Options##_auto_calibration")) {
        MirnListSelector("Key Camera", &options.key_camera_number, settings);
        tooltip_if_last_item_hovered(
            "Locked during calibration improvement - if this camera is moved then the horizon "
            "will be wrong.\nAlso used to detect changes to determine when to gather more data.");
        MirnDragInt("Observation Batch Size", &options.observation_batch_size, 0.1f, 0, 0, "%d");
        tooltip_if_last_item_hovered("How much data to gather before attemting calibration improvement.");
        MirnDragPercent("New Capture Ratio", &options.new_keyframe_ratio, 0.0f, 100.0f, "%.01f %%");
        tooltip_if_last_item_hovered(
            "How much of a change (in the key camera) do we allow before grabbing new data. A "
            "small value will capture data less often.");
        if (ImGui::TreeNode("Advanced")) {
            ImGui::Checkbox("Auto SIFT Threshold", &options.sift_threshold_auto);
            if (!options.sift_threshold_auto) {
                MirnDragFloat("SIFT Threshold", &options.sift_threshold, 0.001f, 0.0f, 0.0f, "%.3f");
            }
            for (int32_t camera : detectors) {
                ImGui::Text("    Detection count in camera %d: %d", camera, stage->featureCount(camera));
            }
            MirnDragFloat("Feature Min Match Score", &options.min_match_score, 0.001f, 0.0f, 0.0f, "%.3f");
            MirnDragFloat("Feature Max Match Ambiguity", &options.max_match_ambiguity, 0.001f, 0.0f, 0.0f, "%.3f");
            ImGui::Text("Observation count: %zu", size_t(observations.count()));
            if (ImGui::Button("Clear Observations")) observations.clear();
            ImGui::Checkbox("Solve", &solveRequested);
            ImGui::Checkbox("Visualization \"Hedgehog\"", &showHedgehog);
            ImGui::Checkbox("Visualization \"Dog Bone\"", &showDogBone);
            // The same limit as in selectedStep(). It also guards drawInspect(), which reads the
            // hypothesis and indexes its trace without checking that they are there.
            if (hypothesis.hasValue() && hypothesis.value.trace.size() > 1) {
                const std::vector<AutoCalibrationSolver::TraceEntry>& trace = hypothesis.value.trace;
                const int32_t last = MIRN_CAST(int32_t, trace.size()) - 1;
                ImGui::TextUnformatted("Result:");
                // True only on a frame in which the value changes, so the live rig is overwritten
                // when the step is moved and otherwise left to the user and to the calibration.
                if (MirnDragInt("Step", &traceStep, 0.1f, 0, last, "%d")) {
                    // The chosen step on the live rig; cameras outside it are turned away.
                    const AutoCalibrationSolver::TraceEntry& step =
                        trace[MIRN_CAST(size_t, std::clamp(traceStep, 0, last))];
                    for (Config::CameraRigSettingsView& view : rig.views) {
                        Quat q;
                        // Asked before the rotation, because the solver records a rotation for
                        // every view of its rig, while `cameras` holds only those that took part
                        // through a ray pair. The half turn about y sends (0, 0, -1) to (0, 0, 1).
                        if (step.cameras.count(view.no) == 0) {
                            view.rotation = Rotation::fromQuaternion(quat_from_angle_axis(std::numbers::pi_v<float>, Vec3{0, 1, 0}));
                        } else if (step_rotation(step, view.no, &q)) {
                            view.rotation = Rotation::fromQuaternion(q);
                        }
                    }
                }
                // Needed outside the branch as well: on a frame without a change the index may
                // still come from a longer trace, and the next line reads the trace with it.
                traceStep = std::clamp(traceStep, 0, last);
                ImGui::Text("Error: %f", trace[MIRN_CAST(size_t, traceStep)].cost);
                if (ImGui::Button("Inspect")) ImGui::OpenPopup("Inspect");
                // Called on every frame and not just on the click, and at the same tree level as
                // OpenPopup(), because ImGui forms the popup's id from the current id stack.
                drawInspect(settings);
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

void AutoCalibration::Impl::drawInspect(Config::PanoramaVideoSettings& settings) {
    // Once this has returned true, each way out of the function has to call EndPopup(), including
    // the early return further down.
    if (!ImGui::BeginPopupModal("Inspect", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const bool escape =
        engine != nullptr && engine->window().valid() &&
        engine->window().isKeyPressed(kEscapeKey, kModifierAny, kModifierAny, kModifierAny, kModifierAny);
    // Closing does not leave the function; the rest of the window is still built in this call.
    if (ImGui::Button("Close") || escape) ImGui::CloseCurrentPopup();
    MirnListSelector("Selected Camera", &inspectCamera, settings);
    const std::vector<AutoCalibrationSolver::TraceEntry>& trace = hypothesis.value.trace;
    const int32_t last = MIRN_CAST(int32_t, trace.size()) - 1;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    if (MirnSliderInt("Step", &traceStep, 0, last, "%d")) {
        const AutoCalibrationSolver::TraceEntry& step = trace[MIRN_CAST(size_t, std::clamp(traceStep, 0, last))];
        for (Config::CameraRigSettingsView& view : rig.views) {
            Quat q;
            // Views that no ray pair used are set too, to the rotation they had when the traced
            // solve began.
            if (step_rotation(step, view.no, &q)) view.rotation = Rotation::fromQuaternion(q);
        }
    }

    // The keyframe images: the selected camera above, the others in one row below it. A camera
    // without a keyframe image is left out.
    auto image_of = [&](int32_t camera) -> const Texture* {
        // A missing entry and an invalid texture both give null, so the layout treats them alike.
        const auto found = keyframeTextures.find(camera);
        return found != keyframeTextures.end() && found->second.valid() ? &found->second : nullptr;
    };
    std::vector<int32_t> others;
    for (const Config::PanoramaVideoStream& stream : settings.streams) {
        // Only cameras with an image get into the list, which is why the loops below dereference
        // image_of() without a test.
        if (stream.id != inspectCamera && image_of(stream.id) != nullptr) others.push_back(stream.id);
    }
    const Texture* selected = image_of(inspectCamera);
    Vec2 framebuffer{ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
    if (engine != nullptr && engine->window().valid()) {
        const Vec2i f = engine->window().framebufferSize();
        framebuffer = Vec2{float(f.x), float(f.y)};
    }
    const float width = 0.85f * framebuffer.x, height = 0.85f * framebuffer.y;
    const float n = float(others.size());
    float sumWidth = 0.0f, maxHeight = 0.0f;
    for (int32_t camera : others) {
        sumWidth += float(image_of(camera)->width());
        maxHeight = std::max(maxHeight, float(image_of(camera)->height()));
    }
    const float selectedHeight = selected != nullptr ? float(selected->height()) : 0.0f;
    // The smaller of two fits wins. With a 1920x1080 framebuffer and four 1920x1080 images, one
    // selected and three in the row, the height allows (918 - 280) / 2160 = 0.295 and the row
    // allows (1632 - 60) / 5760 = 0.273, so 0.273 is used.
    float scale = (height - kImageGap - kInspectChrome) / (selectedHeight + maxHeight);
    if (sumWidth > 0.0f) scale = std::min(scale, (width - (kImageGap * n - kImageGap)) / sumWidth);
    // Catches a window too low for the fixed parts (a height of 300 leaves 255 - 280 = -25) and
    // the division by zero when there is no image at all.
    if (!(scale > 0.0f) || !std::isfinite(scale) || (selected == nullptr && others.empty())) {
        ImGui::EndPopup();
        return;
    }

    std::map<int32_t, Vec2> corners;
    // Read before the image is submitted, since ImGui::Image() moves the cursor on.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (selected != nullptr) {
        ImGui::Image(texture_id(*selected), ImVec2(float(selected->width()) * scale, selectedHeight * scale),
                     ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
        corners[inspectCamera] = Vec2{origin.x, origin.y};
    }
    const ImVec2 rowStart = ImGui::GetCursorScreenPos();
    float x = 0.0f;
    for (int32_t camera : others) {
        const Texture& image = *image_of(camera);
        // Placed by hand so that the gap between images is exactly kImageGap, as the scale above
        // assumed, and not the style's item spacing.
        ImGui::SetCursorScreenPos(ImVec2(rowStart.x + x, rowStart.y));
        ImGui::Image(texture_id(image), ImVec2(float(image.width()) * scale, float(image.height()) * scale),
                     ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
        corners[camera] = Vec2{rowStart.x + x, rowStart.y};
        x += float(image.width()) * scale + kImageGap;
    }
    // Moves below the tallest image of the row and submits a tiny item there, so that the
    // auto-sized window counts the space down to that point.
    ImGui::SetCursorScreenPos(ImVec2(rowStart.x, rowStart.y + maxHeight * scale));
    ImGui::Dummy(ImVec2(1, 1));

    ImDrawList* list = ImGui::GetWindowDrawList();
    const int32_t clipWidth = MIRN_CAST(int32_t, sumWidth * scale) + MIRN_CAST(int32_t, kImageGap * n - kImageGap);
    const int32_t clipHeight = MIRN_CAST(int32_t, (selectedHeight + maxHeight) * scale) + MIRN_CAST(int32_t, kImageGap);
    // The last argument intersects the rectangle with the window's own clip, so a point projected
    // far outside does not paint over other parts of the interface.
    list->PushClipRect(origin, ImVec2(origin.x + float(clipWidth), origin.y + float(clipHeight)), true);
    const auto place = [&](int32_t camera, Vec2 point) {
        const auto found = corners.find(camera);
        const Vec2 corner = found != corners.end() ? found->second : Vec2{0, 0};
        // Image pixels to screen: with the corner at (400, 300) and a scale of 0.25, point (800,
        // 200) lands on (600, 350).
        return Vec2{corner.x + point.x * scale, corner.y + point.y * scale};
    };
    // These are all observations the solver was given, not just the inliers it kept, so a green
    // cross may have no blue partner. They do not depend on the step and stay in place while it is
    // moved.
    for (const AutoCalibrationSolver::Observation& o : hypothesis.value.observations) {
        AutoCalibration::drawCross(list, place(o.camera_a, o.point_a), kCrossHalfSize, Vec4{0, 1, 0, 1});
        AutoCalibration::drawCross(list, place(o.camera_b, o.point_b), kCrossHalfSize, Vec4{0, 1, 0, 1});
    }
    if (const AutoCalibrationSolver::TraceEntry* step = selectedStep()) {
        for (const AutoCalibrationSolver::RayPair& pair : hypothesis.value.ray_sets[size_t(step->ray_set)]) {
            Quat qa, qb;
            const Config::CameraRigSettingsView* va = find_rig_view(rig, pair.camera_a);
            const Config::CameraRigSettingsView* vb = find_rig_view(rig, pair.camera_b);
            const auto sa = imageSizes.find(pair.camera_a), sb = imageSizes.find(pair.camera_b);
            // The pairs come from a finished solve, but the rig and the image sizes are the
            // current ones, so a camera may be absent from either; such a pair is skipped.
            if (!step_rotation(*step, pair.camera_a, &qa) || !step_rotation(*step, pair.camera_b, &qb) || !va || !vb ||
                sa == imageSizes.end() || sb == imageSizes.end()) {
                continue;
            }
            // The solver stores its rays with the lens applied but not the camera's rotation. Only
            // the direction is turned here, as the origin is already the view's position in the
            // rig.
            const Ray a{pair.ray_a.origin, quat_rotate(qa, pair.ray_a.direction)};
            const Ray b{pair.ray_b.origin, quat_rotate(qb, pair.ray_b.direction)};
            const Vec3 point = pair_point(a, b);
            Vec2 pixel;
            // Projected with the step's rotation and not the view's own, so the blue crosses
            // belong to the chosen step whatever the live rig holds. Both cameras project the same
            // point, and the gap to the green cross shows how far the step is from making the pair
            // agree.
            if (project_to_camera(*va, qa, sa->second, point, &pixel)) {
                AutoCalibration::drawCross(list, place(pair.camera_a, pixel), kCrossHalfSize, Vec4{0, 0, 1, 1});
            }
            if (project_to_camera(*vb, qb, sb->second, point, &pixel)) {
                AutoCalibration::drawCross(list, place(pair.camera_b, pixel), kCrossHalfSize, Vec4{0, 0, 1, 1});
            }
        }
    }
    list->PopClipRect();
    ImGui::EndPopup();
}

}  // namespace Mirn
