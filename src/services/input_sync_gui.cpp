// The frame-pacing options of the project settings panel ("Video Sync", the idle frame-rate
// cap) with the live "Sync Stats" strip of how the other captures' frames fall relative to the
// sync source's.

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_register.h"
#include "services/capture_stream.h"
#include "services/detail/input_sync_impl.h"
#include "services/sync_stats.h"
#include "sync/image_transfer_api.h"
#include "utils/chrono.h"

namespace Mirn {

namespace {

// The strip's size in pixels; deliberately not scaled with the interface.
constexpr float kStripWidth = 354.0f;
// In pixels, like the width; every line and fill of the strip spans this full height.
constexpr float kStripHeight = 26.0f;

// One row of the "Video Sync" combo. Choosing a row stores its id in the project settings, so the
// id identifies the source and the name is only shown.
struct SourceItem {
    std::string name;
    Uuid id;
};

// "No Sync", then every capture a frame rhythm can come from, by name (the register keeps its
// captures in no stable order, and the list must not reshuffle from frame to frame).
std::vector<SourceItem> sync_source_items(const EntityRegister& entities) {
    // This fixed entry keeps the list from ever being empty: index 0 is a valid fallback for the
    // selection, and the sort below can start at the second element.
    std::vector<SourceItem> items{{"No Sync", Uuid()}};
    for (VideoCaptureBase* capture : entities.getVideoCaptures()) {
        const CaptureStream found = find_capture_stream(entities, capture->captureId());
        // The kind is tested only when a stream record exists; a capture without one stays in the
        // list.
        if (found.stream != nullptr) {
            // A placeholder stream has no frames and a virtual camera renders in our own frame.
            const auto kind = found.stream->typeData.video.capture.impl;
            if (kind == Config::PanoramaVideoStreamCaptureVideoType::unspecified ||
                kind == Config::PanoramaVideoStreamCaptureVideoType::virtual_camera) {
                continue;
            }
        }
        items.push_back({entities.getCaptureDisplayName(capture->captureId()), capture->captureId()});
    }
    // Sorting from the second element keeps "No Sync" at index 0 whatever the captures are called.
    std::sort(items.begin() + 1, items.end(), [](const SourceItem& a, const SourceItem& b) { return a.name < b.name; });
    return items;
}

// One compared capture, gathered for a single draw. The stream pointer is not a copy: the colour
// picker writes through it into the capture's own record.
struct MeasuredCapture {
    Uuid id;
    Config::PanoramaVideoStream* stream = nullptr;
    SyncCaptureStats stats;
};

// Works in two passes: first the statistics are computed from the frame histories, then the strip
// and the text are drawn from those results. Each history's lock ends with its block or loop turn,
// so no two are held together and none is held while drawing.
void draw_sync_stats(Engine& engine, ImageTransferApi& sourceTransfer) {
    const EntityRegister& entities = engine.entityRegister();
    const Uuid& sourceId = engine.projectSettings().player_sync_source;
    const double now = time_now_s();
    SyncSourceStats source;
    {
        const ImageTransferStatus status = sourceTransfer.status();
        if (status.history == nullptr) return;
        auto history = status.history->lock();
        // Taken first because every other capture is measured against these values.
        source = sync_source_stats(*history, now);
    }
    std::vector<MeasuredCapture> measured;
    for (VideoCaptureBase* capture : entities.getVideoCaptures()) {
        // A clone repeats another capture's frames: nothing of its own to compare.
        if (capture->captureId() == sourceId || std::string(capture->name()) == "Clone") continue;
        const CaptureStream found = find_capture_stream(entities, capture->captureId());
        if (found.transfer == nullptr) continue;
        const ImageTransferStatus status = found.transfer->status();
        if (status.history == nullptr) continue;
        auto history = status.history->lock();
        // With fewer than 5 entries a capture gets neither marks nor text; it appears by itself
        // once its history has grown.
        if (history->count < 5) continue;
        measured.push_back({capture->captureId(), found.stream, sync_capture_stats(source, *history)});
    }

    // Milliseconds become seconds, then a share of source.half: a delay of 5 ms with a half of
    // 0.01 s gives 0.5, which sync_strip_x turns into pixels.
    const float delayS = engine.projectSettings().extra_delay_after_sync_ms / 1000.0f;
    const float delayX = sync_strip_x(delayS / source.half, kStripWidth);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + kStripWidth, origin.y + kStripHeight);
    // Drawing through the draw list does not move the layout cursor. The button reserves the
    // strip's area so the text below does not land on it; its click result is ignored.
    ImGui::InvisibleButton("sync_stats", ImVec2(kStripWidth, kStripHeight));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Cuts off whatever would reach outside the strip. Needs the matching PopClipRect, or the
    // widgets that follow would be clipped too.
    draw->PushClipRect(origin, corner, true);
    draw->AddRectFilled(origin, corner, pack_rgba8(color_darker_grey()));
    // Shades the stretch from the middle of the strip (177 px) to the position of the extra delay.
    draw->AddRectFilled(ImVec2(origin.x + kStripWidth / 2, origin.y), ImVec2(origin.x + delayX, corner.y),
                        pack_rgba8(color_white_faint()));
    for (const MeasuredCapture& m : measured) {
        for (const SyncMark& mark : m.stats.marks) {
            // A copy, so that fading a mark leaves the configured colour alone. An age of 0.25
            // quarters the opacity, and a negative one counts as 0.
            Vec4 colour = m.stream->color;
            colour.w *= std::max(0.0f, mark.age);  // older frames fade
            const float x = origin.x + sync_strip_x(mark.offset, kStripWidth);
            draw->AddLine(ImVec2(x, origin.y), ImVec2(x, corner.y), pack_rgba8(colour), 1.0f);
        }
    }
    // Drawn after the marks so that the delay line stays visible on top of them.
    draw->AddLine(ImVec2(origin.x + delayX, origin.y), ImVec2(origin.x + delayX, corner.y),
                  pack_rgba8(color_opaque_white()));
    draw->AddRect(origin, corner, pack_rgba8(color_mid_grey()));
    draw->PopClipRect();

    label("Master: average %.3f ms/frame, std dev %.3f ms", source.meanInterval * 1000.0,
          source.intervalStdDev * 1000.0);
    for (size_t i = 0; i < measured.size(); ++i) {
        const MeasuredCapture& m = measured[i];
        // Dear ImGui hides the text from "##" on but uses it for the widget's identity; the index
        // keeps the pickers of several captures apart.
        const std::string id = "Capture Color##" + std::to_string(i);
        ImGui::ColorEdit4(id.c_str(), &m.stream->color.x, ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoInputs);
        ImGui::SameLine();
        ImGui::TextColored(im_color(color_white()), "%s", entities.getCaptureDisplayName(m.id).c_str());
        ImGui::Indent();
        label("Average %.3f ms/frame, std dev %.3f ms", m.stats.meanInterval * 1000.0, m.stats.intervalStdDev * 1000.0);
        label("Diff vs master: avr %.3f ms/frame, std dev %.3f ms", m.stats.meanOffset * 1000.0,
              m.stats.offsetStdDev * 1000.0);
        ImGui::Unindent();
    }
}

}  // namespace

// Needs an engine set beforehand, as it is dereferenced at once. The item list is rebuilt on every
// call, so added, removed or renamed captures show up without any notification.
void InputSync::drawGui() {
    Engine& engine = *impl_->engine;
    Config::ProjectSettings& project = engine.projectSettings();
    const EntityRegister& entities = engine.entityRegister();
    const std::vector<SourceItem> items = sync_source_items(entities);
    // Stays 0 when the stored id is not in the list: the combo then reads "No Sync", while the
    // setting keeps its id until the user picks another row.
    int current = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == project.player_sync_source) {
            current = static_cast<int>(i);
            break;
        }
    }

    // In this branch the options are only displayed; the stored values survive and apply again
    // once VSync is off.
    if (engine.settings().window.vsync) {
        // The swap waits for the display: pacing of our own would only add latency.
        if (!project.player_sync_source.isNil() || project.use_idle_framerate_cap) {
            ImGui::TextColored(im_color(color_orange()), "Disable VSync to use Video Sync and/or Idle Framerate Cap");
        }
        MirnComboGetter("Video Sync", items[static_cast<size_t>(current)].name.c_str());
        tooltip_if_last_item_hovered("Disable VSync to use Video Sync");
        MirnInactiveCheckbox("Cap Idle Framerate", project.use_idle_framerate_cap);
        tooltip_if_last_item_hovered("Disable VSync to use Idle Framerate Cap");
        return;
    }

    // Captures nothing, so it converts to the plain function pointer the combo takes; the list
    // arrives through the data pointer. The returned text belongs to the list, which outlives the
    // call.
    const ComboItemGetter name = [](void* data, int i) -> const char* {
        return (*static_cast<const std::vector<SourceItem>*>(data))[static_cast<size_t>(i)].name.c_str();
    };
    // The const_cast only satisfies the untyped data parameter; the getter casts back to const and
    // modifies nothing.
    if (MirnCombo("Video Sync", &current, name, const_cast<std::vector<SourceItem>*>(&items),
                  static_cast<int>(items.size()))) {
        project.player_sync_source = items[static_cast<size_t>(current)].id;
    }
    // Tested after the combo, so a source picked in this frame shows its options immediately.
    if (!project.player_sync_source.isNil()) {
        if (entities.findVideoCapture(project.player_sync_source) == nullptr) {
            ImGui::TextColored(im_color(color_orange()), "Sync source not found");
        } else {
            // The reciprocal is the longest wait for a frame: 50 Hz gives up after 20 ms, the
            // minimum of 0.1 Hz after 10 s.
            MirnDragFloat("Min Sync Fps", &project.player_min_fps, 0.1f, 0.1f, 2000.0f, "%.01f Hz",
                          ImGuiSliderFlags_AlwaysClamp);
            // Has the same upper limit as the clamp in the wait itself. AlwaysClamp also holds
            // typed values to the range.
            MirnDragFloat("Extra Sync Delay", &project.extra_delay_after_sync_ms, 0.01f, 0.0f, kMaxExtraDelayMs,
                          "%.02f ms", ImGuiSliderFlags_AlwaysClamp);
            if (ImGui::TreeNode("Sync Stats")) {
                // Looked up anew each time the node is open, and no statistics are drawn until the
                // transfer has uploaded something.
                ImageTransferApi* transfer = find_capture_stream(entities, project.player_sync_source).transfer;
                if (transfer != nullptr && transfer->status().hasUploaded) draw_sync_stats(engine, *transfer);
                ImGui::TreePop();
            }
        }
    }
    checkbox("Cap Idle Framerate", &project.use_idle_framerate_cap);
    if (project.use_idle_framerate_cap) {
        // The period is the reciprocal, so the lower limit of 5 Hz means at most 200 ms per idle
        // frame.
        MirnDragFloat("Max Idle Framerate", &project.idle_framerate_cap, 0.1f, 5.0f, 2000.0f, "%.01f Hz",
                      ImGuiSliderFlags_AlwaysClamp);
    }
}

}  // namespace Mirn
