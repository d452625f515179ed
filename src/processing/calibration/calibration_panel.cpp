// The Calibration panel of a stitched video: capture and solve, the last capture's result, the
// solution's verdict, the captured image sets with their per-camera residuals, their deletion
// and the inspection window that draws detected and reprojected corners over each image. The
// options, presets, rig parameters and import live in calibration_options_gui.cpp.
//
// The panel keeps no state of its own between frames: everything is in the rig calibration
// object, the settings and the application settings. While the solver runs it shows only the
// progress and "Cancel" and touches neither `data` nor `liveState`.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <unordered_map>

#include "common/scene_events.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/virtual_camera_rig.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "utils/checked_cast.h"
#include "utils/str.h"
#include "window/window.h"

namespace Mirn {

namespace {

// Raised every frame while "Calibrate" is open and the project packs its videos automatically.
constexpr int32_t kCalibratingEvent = 12;
// Half the size of the corner marks in the inspection window, screen pixels (not scaled).
constexpr float kMark = 7.0f;


// Removes capture set `set` from the records: its images, its residuals and its board pose, the
// live state first restored to the last solver state (the set's solution no longer stands).
void erase_capture_set(CalibrationData& data, CalibrationState& live, int32_t set) {
    // The caller must hold the locks of both records. The images go first; the solver's state is
    // filtered afterwards, once it has been restored.
    std::erase_if(data.captures, [set](const CapturedImage& image) { return image.captureSet == set; });
    // The live state may be an earlier step picked for review, so the last one is taken back
    // before filtering. With no history the live state is filtered as it stands.
    if (!data.history.empty()) live = data.history.back();
    std::erase_if(live.residuals, [set](const CalibrationResidual& residual) { return residual.captureSet == set; });
    std::erase_if(live.boards, [set](const CalibrationBoardPose& board) { return board.captureSet == set; });
}

}  // namespace

// Maps a stream's id to the name and colour its rows are drawn with. It is built afresh for each
// drawn frame, so renamed or recoloured streams show up at once.
struct Calibration::CameraNames {
    struct Entry {
        std::string name;
        Vec4 colour{0, 0, 0, 0};
    };
    std::unordered_map<int32_t, Entry> entries;

    const Entry& of(int32_t camera) const {
        // Shared by all lookups that fail, so the function can return a reference without adding
        // an entry. A capture whose camera is no longer among the streams gets an empty name.
        static const Entry none;
        auto found = entries.find(camera);
        return found != entries.end() ? found->second : none;
    }
};

// Draws the whole panel in a fixed order: progress alone while solving, otherwise capture, image
// sets, options, continuous calibration, presets and rig parameters. Settings are edited in place,
// and the callback is passed on to the rig section.
void Calibration::drawGui(std::function<void()> rigParameters, Config::PanoramaVideoSettings& settings) {
    const Config::AutoCalibrationSettings& automatic = settings.auto_calibration;
    // ImGui takes the ID from the part after "###", so the header stays open or closed when the
    // visible title changes.
    const char* header = automatic.active && automatic.auto_apply_hypothesis
                             ? "Calibration (Continuous)###_calibration_header"
                             : "Calibration###_calibration_header";
    if (!ImGui::CollapsingHeader(header, 0)) return;
    if (calibrating_.load()) {
        ImGui::TextColored(im_color(color_white()), "Calibrating%s", loading_dots());
        // Only asks the solver to stop. The panel stays in this mode until calibrating_ itself
        // turns false.
        if (ImGui::Button("Cancel")) keepCalibrating_.store(false);
        return;
    }

    CameraNames names;
    for (const Config::PanoramaVideoStream& stream : settings.streams) {
        CameraNames::Entry entry;
        if (engine_) entry.name = engine_->entityRegister().getCaptureDisplayName(stream.uuid);
        entry.colour = stream.color;
        // If two streams shared an id, emplace would keep the first one's entry.
        names.entries.emplace(stream.id, entry);
    }

    std::string importPath;
    if (ImGui::TreeNode("Calibrate")) {
        if (engine_ && engine_->projectSettings().automatic_video_packing) {
            engine_->sceneManager().getActiveSceneEvents().raise(kCalibratingEvent);
        }
        // A true result means the solver has just been started, so nothing further in this call
        // may read the records or edit the rig.
        if (drawCaptureControls(settings)) {
            // The solver started: the node closes and the panel shows its progress from now on.
            ImGui::TreePop();
            // The ID depends on the current ID stack, so it must be computed after TreePop, at the
            // level where the node was made. Inside the node the same label would give another ID
            // and the node would stay open.
            ImGui::GetStateStorage()->SetInt(ImGui::GetID("Calibrate"), 0);
            return;
        }
        drawCaptureSets(names);
        if (engine_ && find_virtual_camera_stream(engine_, settings)) {
            if (ImGui::Button("Calculate From Virtual Cameras")) calculate_rig_from_virtual_cameras(engine_, settings);
            tooltip_if_last_item_hovered(
                "The stitched video contains virtual cameras. Clicking this button calculates rig parameters for "
                "them, based on the parameters of the virtual cameras.");
        }
        if (ImGui::TreeNode("Options##_calibration")) {
            drawOptions(settings, importPath);
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }
    // The continuous calibration's panel, at the header's level.
    autoCalibration_.drawGui(settings);
    if (ImGui::TreeNode("Remote And Presets##_calibration")) {
        drawRemoteAndPresets(settings);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Rig Parameters")) {
        drawRigParameters(settings, rigParameters);
        ImGui::TreePop();
    }
    // An import picked during this call, once every section is drawn.
    if (!importPath.empty()) importCaptures(importPath, settings);
}

// Draws the capture and solve buttons and the last capture's result. Returns true only when "Do
// Calibration" was pressed and the solver started; the caller then stops drawing the panel.
bool Calibration::drawCaptureControls(Config::PanoramaVideoSettings& settings) {
    const bool lookForMarkers = engine_ ? engine_->settings().marker_settings.look_for_markers_during_capture : true;
    // A copy, so a click on the capture button in this frame does not change what the rest of the
    // call draws; the "Capturing" text starts with the next frame.
    const bool capturing = captureRequested_;
    if (capturing) {
        ImGui::TextColored(im_color(color_white()), "Capturing %s", loading_dots());
    } else if (detectionIdle_ != 0) {
        if (ImGui::Button("Capture Image Set")) captureRequested_ = true;
    } else if (detectionFuture_.valid() &&
               detectionFuture_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ImGui::TextColored(im_color(color_white()),
                           lookForMarkers ? "Detecting boards and markers%s" : "Detecting boards%s", loading_dots());
    }
    tooltip_if_last_item_hovered("See manual for tips on how to do calibration");
    if (capturing) return false;

    size_t boards = 0;
    {
        auto live = liveState_.lock();
        // Only the count is taken out of the lock. The lock must be gone before startCalibration
        // is called below, as the solver uses the same state.
        boards = live->boards.size();
    }
    MirnSameLineColumn(gui_scaled(274));
    if (boards == 0) {
        MirnInactiveButton("Do Calibration");
    } else if (ImGui::Button("Do Calibration")) {
        // The solved rig will no longer be the chosen preset's, so the preset combo goes back to
        // no selection.
        selectedPreset_ = -1;
        startCalibration(settings);
        return true;
    }

    const DetectedBoardsAndMarkers& last = lastDetection_;
    // The orange messages appear only when nothing that was looked for turned up. If both searches
    // ran and only a board was found, the last branch lists its corners and adds "(No markers
    // found)" in grey.
    if (lookForMarkers && last.boardsSearched && last.markersSearched && !last.boardFound && !last.markerFound) {
        MirnColoredText(color_orange(), "No calibration board or marker found in last capture");
    } else if (!lookForMarkers && last.boardsSearched && !last.boardFound) {
        MirnColoredText(color_orange(), "No calibration board found in last capture");
    } else {
        if (last.boardsSearched && last.markersSearched) MirnColoredText(color_white(), "Result of last capture:");
        if (last.boardsSearched && last.boardFound) {
            for (const CameraCornerCount& count : last.boardCorners) {
                ImGui::TextColored(im_color(color_white()), "Camera %d: %d board corners", count.camera, count.corners);
            }
        }
        if (last.markersSearched && last.markerFound) {
            for (const CameraCornerCount& count : last.markerCorners) {
                ImGui::TextColored(im_color(color_white()), "Camera %d: %d marker corners", count.camera,
                                   count.corners);
            }
        }
        if (last.boardsSearched && !last.boardFound) MirnColoredText(color_grey(), "(Calibration board not found)");
        if (lookForMarkers && last.markersSearched && !last.markerFound) MirnColoredText(color_grey(), "(No markers found)");
        if (last.boardsSearched && last.boardFound && ImGui::Button("Delete Last Capture")) {
            // Locked in the same order as in the other functions that need both, data before
            // liveState; a reversed order in one place could deadlock against another thread.
            auto data = data_.lock();
            auto live = liveState_.lock();
            if (!live->boards.empty()) {
                // The newest set is the one of the last board. Its number is passed by value, so
                // it stays good while the boards are being erased.
                erase_capture_set(*data, *live, live->boards.back().captureSet);
                // The old steps still contain the deleted set, so the history shrinks to the one
                // filtered state. Step 0 is then the only valid index, and the step sliders, which
                // need more than one state, disappear.
                data->history.assign(1, *live);
                data->reviewStep = 0;
                data->calibrated = false;
                resetAfterDeletion();
            }
        }
    }
    return false;
}

// The panel's state after a deletion (the records are already changed under their locks): no
// solution, no inspection, no last-capture result. The capture-set count stays, so new sets get
// fresh numbers.
void Calibration::resetAfterDeletion() {
    // Zero stands for no set, since the row numbers start at 1. Clearing the loaded number matters
    // because rows are renumbered after a deletion: row 2 may now be another set, and its pictures
    // have to be loaded again.
    inspectCaptureSet_ = 0;
    inspectLoadedCaptureSet_ = 0;
    inspectImageIndex_ = 0;
    lastDetection_ = DetectedBoardsAndMarkers();
}

// Lists the sets with their errors, handles inspection and deletion, and holds both locks to the
// end. Functions called from here must work on the records passed to them and not lock again.
void Calibration::drawCaptureSets(const CameraNames& names) {
    auto data = data_.lock();
    auto live = liveState_.lock();

    if (data->calibrated && !data->history.empty()) {
        // Taken from the last solver state and not from the live one, so the verdict does not
        // change while earlier steps are reviewed.
        const float e = data->history.back().meanError;
        if (e < kGoodReprojectionError) MirnColoredText(color_green(), "Calibration Completed Ok");
        else if (e < kSuspectReprojectionError) MirnColoredText(color_orange(), "Calibration Completed");
        else MirnColoredText(color_red(), "Possible Calibration Failure");
        tooltip_if_last_item_hovered("Average Residual Reprojection Error: %.02f px", e);
    }

    const size_t setCount = live->boards.size();
    if (setCount == 0) return;
    // The count is part of the title, so a fixed ID after "###" keeps the node open when sets are
    // added or deleted.
    const std::string node = "Captured Image Sets (" + std::to_string(setCount) + ")###_calibration_capture_data";
    if (!ImGui::TreeNode(node.c_str())) return;
    bool inspectPressed = false;
    bool inspectionDrawn = false;
    // The index advances at the end of the body and not here, because a deleted row is replaced by
    // the next one. The size is read again on each pass, as the body can shrink or replace the
    // live state.
    for (size_t i = 0; i < live->boards.size();) {
        const int32_t set = live->boards[i].captureSet;
        // The number shown is the row's position plus one. It shifts after deletions, while
        // captureSet is the lasting key that ties images, residuals and boards together.
        const uint64_t number = i + 1;
        std::vector<const CapturedImage*> images;
        std::vector<const CalibrationResidual*> residuals;
        for (const CapturedImage& image : data->captures) {
            if (image.captureSet != set) continue;
            // Stays null when the solver has no residual for this camera in this set, for example
            // before the first solve. The two lists keep the same length, and equal positions
            // belong together.
            const CalibrationResidual* paired = nullptr;
            for (const CalibrationResidual& residual : live->residuals) {
                if (residual.captureSet == set && residual.camera == image.camera) paired = &residual;
            }
            images.push_back(&image);
            residuals.push_back(paired);
        }
        std::string inputs;
        double errorSum = 0;
        int32_t errors = 0;
        for (size_t j = 0; j < images.size(); ++j) {
            inputs += (j ? ", " : "") + std::to_string(images[j]->camera);
            if (residuals[j]) {
                errorSum += residuals[j]->meanError;
                ++errors;
            }
        }
        // Averages only the images that have a residual. Three images with errors of 0.4, 0.8 and
        // none give 1.2 / 2 = 0.60; with no residuals at all the title shows 0.00.
        const double setError = errors > 0 ? errorSum / errors : 0.0;
        std::vector<size_t> order(images.size());
        std::iota(order.begin(), order.end(), size_t{0});
        // Sorting positions instead of the lists lets one order rearrange images and residuals
        // alike. Cameras 2, 0, 1 give the order 1, 2, 0. The stable sort keeps images of the same
        // camera in capture order.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return images[a]->camera < images[b]->camera; });
        std::vector<const CapturedImage*> sortedImages;
        std::vector<const CalibrationResidual*> sortedResiduals;
        for (size_t j : order) {
            sortedImages.push_back(images[j]);
            sortedResiduals.push_back(residuals[j]);
        }

        bool deleteSet = false;
        const std::string label = "Image Set " + std::to_string(number) + " (input " + inputs + ", err " +
                                  format_string("%.2f", setError) + " px)###_cal_cap_" + std::to_string(number);
        if (ImGui::TreeNode(label.c_str())) {
            if (ImGui::Button("Inspect")) {
                inspectCaptureSet_ = number;
                inspectImageIndex_ = 0;
                inspectPressed = true;
            }
            ImGui::SameLine();
            // Only noted here. Erasing at once would leave the image and residual pointers used by
            // the lines below dangling, and the tree node must be popped first.
            deleteSet = ImGui::Button("Delete");
            for (size_t j = 0; j < sortedImages.size(); ++j) {
                const CameraNames::Entry& name = names.of(sortedImages[j]->camera);
                std::string line = name.name + ": " + std::to_string(sortedImages[j]->corners.size()) + " corners";
                if (sortedResiduals[j]) line += format_string(" (error %.2f px)", sortedResiduals[j]->meanError);
                MirnColoredText(name.colour, line.c_str());
            }
            ImGui::TreePop();
        }
        if (deleteSet) {
            erase_capture_set(*data, *live, set);
            data->history.assign(1, *live);
            data->reviewStep = 0;
            data->calibrated = false;
            resetAfterDeletion();
            continue;  // the next set moved up into this row
        }
        // The slider in the window can move the selection to a later row. Without the flag, going
        // from set 2 to set 3 would draw the window a second time when the loop reaches row 3 in
        // the same frame.
        if (!inspectionDrawn && inspectCaptureSet_ == number) {
            inspectionDrawn = true;
            drawInspectionWindow(*data, *live, sortedImages, sortedResiduals, setCount);
        }
        ++i;
    }
    // Popup IDs depend on the ID stack. Opened here, the popup has the same level as the window's
    // BeginPopupModal; opened beside the button, inside the set's own node, it would not match.
    // The window appears in the next frame.
    if (inspectPressed) ImGui::OpenPopup("Inspect Captured Images");
    ImGui::TreePop();
}

// Inside drawCaptureSets, which holds the `data` and `liveState` locks and passes their records.
void Calibration::drawInspectionWindow(CalibrationData& data, CalibrationState& live,
                                       const std::vector<const CapturedImage*>& images,
                                       const std::vector<const CalibrationResidual*>& residuals, size_t setCount) {
    if (!ImGui::BeginPopupModal("Inspect Captured Images", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Textures are made only when another set is chosen, not in each frame. This runs after the
    // popup is known to be open, so a closed window uploads nothing.
    if (inspectCaptureSet_ != inspectLoadedCaptureSet_) {
        inspectLoadedCaptureSet_ = inspectCaptureSet_;
        inspectTextures_.clear();
        for (const CapturedImage* image : images) {
            Texture texture = Texture::create({image->width, image->height}, TextureType::Tex2d, TextureFormat::RGB,
                                              TextureFilter::Mipmap, TextureWrap::ClampToEdge);
            if (texture.valid()) {
                texture.upload(Slice<const uint8_t>(image->pixels));
                texture.generateMipmaps();
            }
            // Stored even when creation failed; the picture is then skipped further down while the
            // rest of the window still works.
            inspectTextures_[image->camera] = texture;
        }
        float worst = 0;
        for (size_t j = 0; j < residuals.size(); ++j) {
            // Opens the set at its worst image. Errors of 0.3, 1.2 and none select index 1. The
            // first of equal values wins, and without any positive error the index stays as it
            // was.
            if (residuals[j] && residuals[j]->meanError > worst) {
                worst = residuals[j]->meanError;
                inspectImageIndex_ = j;
            }
        }
    }
    // The number of images differs between sets, so an index left from a larger one is pulled back
    // to the last image. The empty case is handled apart because size() - 1 would wrap around.
    if (inspectImageIndex_ >= images.size()) inspectImageIndex_ = images.empty() ? 0 : images.size() - 1;
    const CapturedImage* image = images.empty() ? nullptr : images[inspectImageIndex_];
    const CalibrationResidual* residual = images.empty() ? nullptr : residuals[inspectImageIndex_];
    inspectTexture_ = image ? inspectTextures_[image->camera] : Texture();

    if (image && inspectTexture_.valid() && inspectTexture_.height() > 1) {
        float frameHeight = engine_ && engine_->window().valid() ? float(engine_->window().framebufferSize().y) : 0.0f;
        // Falls back to ImGui's own display height when there is no valid window or it reports no
        // height.
        if (frameHeight <= 0) frameHeight = ImGui::GetIO().DisplaySize.y;
        const float height = 0.75f * frameHeight;
        // The width follows the picture's aspect ratio. A frame 1080 high gives a height of 810,
        // and a 1920 x 1080 image becomes 1440 wide.
        const float width = height * float(image->width) / float(image->height);
        // Taken before the image is drawn, because drawing it moves the cursor; the marks below
        // are placed relative to this corner.
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(inspectTexture_.id())), ImVec2(width, height),
                     ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRect(cursor, ImVec2(cursor.x + width, cursor.y + height), true);
        // One factor serves both axes because the aspect ratio is kept. At 810 / 1080 = 0.75, a
        // corner at pixel (400, 200) lies 300 right of and 150 below the picture's top left.
        const float scale = height / float(image->height);
        const ImU32 green = IM_COL32(0, 255, 0, 255);
        const ImU32 red = ImGui::GetColorU32(ImVec4(1, 0, 0, 1));
        const ImU32 blue = ImGui::GetColorU32(ImVec4(0, 0, 1, 1));
        for (size_t k = 0; k < image->corners.size(); ++k) {
            const ImVec2 p(cursor.x + scale * image->corners[k].pixel[0], cursor.y + scale * image->corners[k].pixel[1]);
            list->AddLine(ImVec2(p.x - kMark, p.y - kMark), ImVec2(p.x + kMark, p.y + kMark), green, 1.0f);
            list->AddLine(ImVec2(p.x - kMark, p.y + kMark), ImVec2(p.x + kMark, p.y - kMark), green, 1.0f);
            // Projected points pair with the corners by index, and the test covers a shorter list.
            // The detected corner is a green diagonal cross, the reprojected one a blue upright
            // cross, and the red line between them is the error.
            if (residual && k < residual->projected.size()) {
                const ImVec2 r(cursor.x + scale * residual->projected[k].x, cursor.y + scale * residual->projected[k].y);
                list->AddLine(p, r, red);
                list->AddLine(ImVec2(r.x, r.y - kMark), ImVec2(r.x, r.y + kMark), blue);
                list->AddLine(ImVec2(r.x - kMark, r.y), ImVec2(r.x + kMark, r.y), blue);
            }
        }
        list->PopClipRect();
    }

    if (setCount > 1) {
        int set = MIRN_CAST(int32_t, inspectCaptureSet_);
        if (MirnDragInt("Capture Set", &set, 0.005f, 1, MIRN_CAST(int32_t, setCount), "%d",
                        ImGuiSliderFlags_AlwaysClamp)) {
            // The row number changes now, but its pictures are loaded in the next frame. The image
            // index is set to 0 first, and the search for the worst image then starts from there.
            inspectCaptureSet_ = MIRN_CAST(uint64_t, set);
            inspectImageIndex_ = 0;
        }
    }
    if (inspectImageIndex_ == 0) {
        MirnInactiveButton("<");
    } else if (ImGui::Button("<")) {
        --inspectImageIndex_;
    }
    ImGui::SameLine();
    // Adding one on the left, rather than subtracting from the size, keeps the unsigned comparison
    // right for an empty list.
    if (images.empty() || inspectImageIndex_ + 1 >= images.size()) {
        MirnInactiveButton(">");
    } else if (ImGui::Button(">")) {
        ++inspectImageIndex_;
    }
    ImGui::SameLine();
    if (image && residual) {
        ImGui::TextColored(im_color(color_white()), "Input %d: %zu corners, average reprojection error %.3f pixels",
                           image->camera, image->corners.size(), residual->meanError);
    } else if (image) {
        ImGui::TextColored(im_color(color_white()), "Input %d", image->camera);
    }

    // The solver's steps; a change restores the live state, after which the images and residuals
    // of this call are not touched again.
    if (data.history.size() > 1) {
        int step = data.reviewStep;
        if (MirnDragInt("Step", &step, 0.05f, 0, MIRN_CAST(int32_t, data.history.size()) - 1, "%d",
                        ImGuiSliderFlags_AlwaysClamp)) {
            data.reviewStep = step;
            // This frees the residuals the pointers of this call refer to, so code placed after it
            // must not use them.
            live = data.history[MIRN_CAST(size_t, step)];
        }
    }
    label("%s", live.description.c_str());
    const bool escape = engine_ && engine_->window().valid() &&
                        engine_->window().isKeyPressed(kKeyEscape, kModifierAny, kModifierAny, kModifierAny, kModifierAny);
    if (ImGui::Button("Close") || escape) ImGui::CloseCurrentPopup();
    // Belongs only to the path where BeginPopupModal returned true, which is why the early return
    // at the top skips it.
    ImGui::EndPopup();
}

}  // namespace Mirn
