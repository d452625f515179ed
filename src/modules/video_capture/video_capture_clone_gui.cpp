// The clone's controls in the stream's property panel. Render thread, GUI pass.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/video_capture/clone_calibration.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/video_capture_clone_impl.h"
#include "scene/scene_manager.h"

namespace Mirn {
namespace {

// One edge of the hard crop, in pixels or percent of the source extent; the opposite margin
// bounds it so that at least one pixel stays.
void crop_edge(const char* label, float& fraction, float opposite, int32_t extent, bool pixels) {
    // Both branches divide by the extent.
    if (extent < 1) return;
    if (pixels) {
        int value = static_cast<int>(std::lround(fraction * static_cast<float>(extent)));
        const int oppositePx = static_cast<int>(std::lround(opposite * static_cast<float>(extent)));
        // With an extent of 100 and 30 pixels taken on the opposite side the limit is 100 - 30 - 1
        // = 69, which leaves one pixel.
        const int max = std::max(0, extent - oppositePx - 1);
        if (MirnDragInt(label, &value, 0.07f, 0, max, "%d px", ImGuiSliderFlags_AlwaysClamp)) {
            // The fraction is rewritten only when the user drags, so merely showing a value does
            // not snap it to whole pixels.
            fraction = static_cast<float>(std::clamp(value, 0, max)) / static_cast<float>(extent);
        }
    } else {
        float percent = fraction * 100.0f;
        // The same limit in percent: extent 100 and 30 % opposite give 99 - 30 = 69 %. It is held
        // at 0 when the opposite margin already takes everything.
        const float max = std::max(0.0f, (static_cast<float>(extent) - 1.0f) * 100.0f / static_cast<float>(extent) -
                                             opposite * 100.0f);
        if (MirnDragFloat(label, &percent, 0.07f, 0.0f, max, "%.2f %%", ImGuiSliderFlags_AlwaysClamp)) {
            fraction = std::clamp(percent, 0.0f, max) / 100.0f;
        }
    }
}

}  // namespace

// Edits the stream's settings in place and keeps to the state left by the last render for the
// source's size and metadata. The order matters: picking a source comes first, and the toggles
// further up decide which controls appear below them in the same pass.
void VideoCaptureClone::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Impl& impl = *impl_;
    auto& s = stream.typeData.video.capture.implData.clone();

    // Source: a capture of any scene, virtual cameras included, clones (this one too) left out.
    // A readable reference from a settings file or template stays as written until one is picked.
    const std::string before = s.clone_stream;
    StreamSelector::draw(&StreamSelector::scenesOf(impl.engine->sceneManager()), &s.clone_stream, true, false);

    // Resolved after the selector, so a new choice already counts for the rest of this pass.
    const StreamReference ref = impl.findSource(stream);
    // Runs only when the stored text changed, not on each pass, so settings adjusted since the
    // last pick are left alone.
    if (s.clone_stream != before) clone_source_picked(impl.entity, stream, ref);

    // The rest concerns stitched and flat videos only.
    Config::PanoramaVideoSettings* owner = panorama_settings_of(impl.entity);
    const bool stitched = is_stitched_video(owner);
    const bool flat = is_flat_video(owner);
    if (!stitched && !flat) return;
    const bool sourceStitched = is_stitched_video(panorama_settings_of(ref.entity));
    // False until a render has measured the source; controls that need pixel ranges wait for it.
    const bool sourceKnown = impl.sourceSize.x > 0 && impl.sourceSize.y > 0;
    const bool streamerSource = ref.capture != nullptr && std::string(ref.capture->name()) == "LLTP";

    // The focus window belongs to the streamer edition's flat videos.
    const bool focusOffered = flat && !s.auto_video_crop && impl.engine->appKind() == ApplicationType::Streamer;
    bool focusToggled = false;
    if (focusOffered) {
        focusToggled = checkbox("Focus Region", &s.focus_region.enable);
        MirnHelpMarker(impl.engine->widgetServices(), "interface.md#the-panorama-videos-editor",
                       "Focus Region gives the ability to have higher resolution in certain areas.");
    }
    if (focusToggled) {
        // The focus window is cut from the clone's own texture, so copying follows the toggle in
        // both directions.
        s.use_texture = s.focus_region.enable;
        if (!s.focus_region.enable) {
            // update derived this crop from the focus window. It is reset on switching off, or the
            // stream would stay cropped to the old window.
            Config::CropData& c = stream.typeData.video.crop;
            c.left = c.right = c.up = c.down = 0.0f;
            c.circular = 0.0f;
            c.vignetting_compensation = 0.0f;
            c.vignetting_linearity = 0.5f;
        }
    }
    if (focusOffered && s.focus_region.enable && sourceKnown) {
        // One maximum serves both components of each drag control, so the larger side is used. The
        // limit per axis follows in update through clone_focus_crop: on 1920 x 1080 a height of
        // 1500 can be entered and is then cut to at most 1080.
        const int larger = std::max(impl.sourceSize.x, impl.sourceSize.y);
        MirnDragInt2("Focus Center", &s.focus_region.center.x, 0.1f, 0, larger, "%d px", ImGuiSliderFlags_AlwaysClamp);
        MirnDragInt2("Focus Size", &s.focus_region.size.x, 0.1f, 1, larger, "%d px", ImGuiSliderFlags_AlwaysClamp);
        float percent = s.focus_region.base_scale_down * 100.0f;
        if (MirnDragFloat("Base Scale Down", &percent, 0.1f, 0.0f, 100.0f, "%.01f %%", ImGuiSliderFlags_AlwaysClamp)) {
            s.focus_region.base_scale_down = percent / 100.0f;
        }
        tooltip_if_last_item_hovered("When automatic packing is enabled, this is the amount the main image will be scaled down.");
    }

    if (streamerSource && !s.focus_region.enable) {
        checkbox("Auto Video Crop", &s.auto_video_crop);
        if (s.auto_video_crop) {
            const FrameMetadataOption& m = impl.metadata;
            if (m.hasValue() && !m.value.packing.empty()) {
                std::vector<std::string> ids;
                // Stays -1 when the followed id is not in the current packing. The combo then has
                // no selection, and the stored id is kept until the user picks another.
                int current = -1;
                for (size_t i = 0; i < m.value.packing.size(); ++i) {
                    ids.push_back("ID: " + std::to_string(m.value.packing[i].videoId));
                    if (m.value.packing[i].videoId == s.auto_video_crop_id) current = static_cast<int>(i);
                }
                if (MirnComboStrings("Follow Video", &current, ids) && current >= 0) {
                    s.auto_video_crop_id = m.value.packing[static_cast<size_t>(current)].videoId;
                }
                // Cleared on each pass while a packed video is followed, since render then adjusts
                // the calibration from the packing margins.
                s.sync_calibration = false;
                const Config::CameraRigSettingsView* view = find_stream_entry(owner, stream.id);
                // A size of 0 x 0 marks that no calibration reference was stored yet. Migration
                // fills it in, which makes this notice go away.
                if (s.calibration_size.x == 0 && s.calibration_size.y == 0 && view != nullptr &&
                    view_holds_calibration(*view)) {
                    ImGui::TextUnformatted("Old project version.");
                    tooltip_if_last_item_hovered(
                        "The project was saved with an earlier version of Mirn.\nCropping a calibrated stream may not "
                        "give expected behaviour.");
                    // Only sets a flag; the next render that gets as far as the source picture
                    // carries it out, using the packing found there.
                    if (ImGui::Button("Migrate to new version.")) impl.migrateRequested = true;
                    tooltip_if_last_item_hovered(
                        "The current resolution and cropping will be set as source.\nMake sure the correct scene is "
                        "active in the streamer and player.");
                }
            } else {
                ImGui::TextUnformatted("Can't find any OutputAlignment metadata in stream");
                // The metadata is read in render, which update runs only when copying to a
                // texture. Without this switch the list of ids could never fill.
                s.use_texture = true;
            }
        }
    } else if (ref.capture != nullptr) {
        // Auto crop is dropped for other sources and while the focus region is on. An unresolved
        // source leaves the setting alone, so a streamer that is missing for a while does not lose
        // it.
        s.auto_video_crop = false;
    }

    // Display only: render overwrites the hard crop from the packing here, so the values are shown
    // as pixels beside percent.
    if (s.use_texture && s.auto_video_crop && sourceKnown && ImGui::BeginTable("Hard Crop", 3)) {
        const Vec4i px = clone_pixel_crop(s.hard_crop, impl.sourceSize);
        const struct {
            const char* label;
            int32_t pixels;
            float fraction;
        } rows[] = {{"Up:", px.x, s.hard_crop.x},
                    {"Down:", px.y, s.hard_crop.y},
                    {"Left:", px.z, s.hard_crop.z},
                    {"Right:", px.w, s.hard_crop.w}};
        for (const auto& row : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.label);
            ImGui::TableNextColumn();
            ImGui::Text("%d px", row.pixels);
            ImGui::TableNextColumn();
            ImGui::Text("%.2f %%", static_cast<double>(row.fraction) * 100.0);
        }
        ImGui::EndTable();
    }

    // Needs a stitched video on both ends, the clone's owner and the source's.
    if (stitched && sourceStitched) {
        checkbox("Sync Calibration", &s.sync_calibration);
        checkbox("Sync Crop and Vignetting", &s.sync_crop_and_vignetting);
    }
    if (streamerSource || stitched) {
        checkbox("Sync Name", &s.sync_stream_name_from_streamer);
        tooltip_if_last_item_hovered("Sync the entity name to the source name");
    }
    // Hidden while the focus region is on, because that mode depends on the copy.
    if (!s.focus_region.enable) checkbox("Copy To Texture", &s.use_texture);

    if (s.use_texture && sourceKnown && ImGui::TreeNode("Hard Crop")) {
        checkbox("Show Pixels", &impl.showPixels);
        Vec4& c = s.hard_crop;
        // Each edge is passed with its opposite as the bound, top and bottom against the height,
        // left and right against the width. While auto crop or the focus region is active, the
        // next render or update may replace what is entered here.
        crop_edge("Top", c.x, c.y, impl.sourceSize.y, impl.showPixels);
        crop_edge("Bottom", c.y, c.x, impl.sourceSize.y, impl.showPixels);
        crop_edge("Left", c.z, c.w, impl.sourceSize.x, impl.showPixels);
        crop_edge("Right", c.w, c.z, impl.sourceSize.x, impl.showPixels);
        ImGui::TreePop();
    }
}

}  // namespace Mirn
