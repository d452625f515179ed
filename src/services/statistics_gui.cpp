// The "Performance Metrics" panel of the frame statistics: one line per video capture with its
// arrival rate, then the phase timings, the named timings of plug-ins, the frame graph and the
// frame-time monitor's settings.

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "scene/entity_register.h"
#include "services/detail/statistics_impl.h"
#include "services/statistics_panel.h"
#include "sync/image_transfer_api.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"

namespace Mirn {

namespace {

// The icon font's glyph U+F12E (a puzzle piece) before each plug-in timing.
constexpr const char* kPluginIcon = "\xef\x84\xae";

// Borrows the stream. The list is collected anew on each draw_capture_lines call and dropped at
// its end, so the pointer is not kept between frames.
struct CaptureLine {
    std::string name;
    Config::PanoramaVideoStream* stream = nullptr;
};

// Every stream of every capture owner, by display name; a remote streamer's captures have a
// panel of their own.
std::vector<CaptureLine> collect_capture_lines(EntityRegister& entities) {
    std::vector<CaptureLine> lines;
    for (Entity* entity : entities.getEntities()) {
        // Not every entity has captures; the cast gives null for those without the mix-in.
        auto* owner = dynamic_cast<HasVideoCaptures*>(entity);
        if (owner == nullptr || !owner->hasVideoCaptures()) continue;
        const Config::EntitySettings* record = entity->getSettings();
        // An entity without a settings record is still listed; only a record that says
        // remote_streamer excludes it.
        if (record != nullptr && record->type == Config::EntityType::remote_streamer) continue;
        for (Config::PanoramaVideoStream* stream : owner->getStreams()) {
            lines.push_back({entities.getCaptureDisplayName(stream->uuid), stream});
        }
    }
    std::sort(lines.begin(), lines.end(), [](const CaptureLine& a, const CaptureLine& b) { return a.name < b.name; });
    return lines;
}

// " 1:23.25 / 5:00.00 (3:36.75)" for a file capture that knows where it is and how long it runs.
std::string playback_text(VideoCaptureBase* capture) {
    // The cast gives null for another kind of capture and for a null one, and the test below then
    // returns an empty text.
    auto* file = dynamic_cast<VideoCaptureFfmpeg*>(capture);
    double position = 0, duration = 0;
    if (file == nullptr || !file->playbackPosition(&position, nullptr, nullptr) || !file->playbackDuration(&duration)) {
        return {};
    }
    char at[64] = "", length[64] = "", left[64] = "";
    // The third clock is the time left, duration minus position: 300.00 s - 83.25 s = 216.75 s,
    // shown as 3:36.75. If one of the three cannot be formatted the whole text is dropped, and the
    // caller shows only the rate.
    if (!format_duration_clock(at, sizeof at, position) || !format_duration_clock(length, sizeof length, duration) ||
        !format_duration_clock(left, sizeof left, duration - position)) {
        return {};
    }
    return std::string(at) + " / " + length + " (" + left + ")";
}

// Draws one of two forms: a grey line while nothing was uploaded or there is no history, or a
// white line with the rate, an optional playback text and a plot. The early return also keeps the
// null history from being locked.
void draw_capture_line(const CaptureLine& line, ImageTransferApi& transfer, VideoCaptureBase* capture, int index) {
    const ImageTransferStatus status = transfer.status();
    const Config::PanoramaVideoStreamVideo& video = line.stream->typeData.video;
    if (!status.hasUploaded || status.history == nullptr) {
        ImGui::TextColored(im_color(color_grey()), "%s: %dx%d, no frames transferred", line.name.c_str(), video.width,
                           video.height);
        tooltip_if_last_item_hovered("%s: %dx%d, no frames transferred", line.name.c_str(), video.width, video.height);
        return;
    }
    // The capture thread pushes stamps meanwhile: the lock is held until the curve is drawn.
    auto history = status.history->lock();
    const CaptureRate rate = capture_rate(*history, time_now_s());
    ImGui::TextColored(im_color(color_white()), "%s: %dx%d, %.02f fps", line.name.c_str(), video.width, video.height,
                       rate.fps);
    tooltip_if_last_item_hovered("%s: %dx%d, %.02f fps", line.name.c_str(), video.width, video.height, rate.fps);
    const std::string playback = playback_text(capture);
    if (!playback.empty()) {
        ImGui::SameLine();
        label("%s", playback.c_str());
    }
    // Two column widths less one item gap: at scale 1 with a spacing of 8 the plot is 375 - 8 =
    // 367 wide.
    const float width = gui_scaled(140) + gui_scaled(235) - ImGui::GetStyle().ItemSpacing.x;
    // The plots share the label "##rate", so the index is what gives each its own Dear ImGui id.
    ImGui::PushID(index);
    // The scale starts at 0 and ends a fifth above the peak, so the curve does not touch the top
    // edge: a peak of 60 gives a top of 72.
    ImGui::PlotLines("##rate", rate.curve.data(), static_cast<int>(rate.curve.size()), 0, nullptr, 0.0f,
                     1.2f * rate.curveMax, ImVec2(width, 0));
    ImGui::PopID();
}

void draw_capture_lines(Engine& engine) {
    EntityRegister& entities = engine.entityRegister();
    int index = 0;
    for (const CaptureLine& line : collect_capture_lines(entities)) {
        VideoCaptureBase* capture = entities.findVideoCapture(line.stream->uuid);
        ImageTransferApi* transfer = capture != nullptr ? capture->imageTransfer(*line.stream) : nullptr;
        // A stream whose capture or transfer is not found gets no line, and the index counts only
        // the lines drawn.
        if (transfer != nullptr) draw_capture_line(line, *transfer, capture, index++);
    }
}

// "Name: mean / max / std dev" in milliseconds.
void timing_line(const char* name, const TimingSummary& s) {
    // The summaries are in seconds, like the stored durations; the factor of 1000 is applied only
    // here, for display.
    label("%s: %.02f / %.02f / %.02f", name, s.mean * 1000.0, s.max * 1000.0, s.stdDev * 1000.0);
}

// Draws the graph's colour key as a tooltip. The padding and popup background are pushed before
// BeginTooltip, because a window takes them when it begins.
void draw_legend(bool withEncode) {
    const ImVec4 white = im_color(color_white());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(gui_scaled(7), gui_scaled(4)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    // White at 80 percent, with the alpha scaled as well.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(white.x * 0.8f, white.y * 0.8f, white.z * 0.8f, white.w * 0.8f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.16f, 0.16f, 0.16f, 0.9f));
    ImGui::BeginTooltip();
    for (int phase : {3, 2, 1, 0}) {  // top of the stack first
        // Index 2 in kFrameGraphPhases is the encode phase, left out for an edition that has none.
        if (phase == 2 && !withEncode) continue;
        const FrameGraphPhase& p = kFrameGraphPhases[phase];
        const ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoTooltip;
        // A narrow bright swatch, then the dark one with no gap between them, so the pair reads as
        // one sample. Each has its own id.
        ImGui::ColorButton(p.brightId, im_color(p.bright.toVec4()), flags, ImVec2(gui_scaled(1), 0));
        ImGui::SameLine(0, 0);
        ImGui::ColorButton(p.darkId, im_color(p.dark.toVec4()), flags);
        ImGui::SameLine();
        ImGui::TextUnformatted(p.label);
    }
    ImGui::EndTooltip();
    // The counts must match the pushes above, three colours and one variable, or the style would
    // leak into later widgets.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
}

}  // namespace

// The capture lines are drawn on each call; the rest only while the tree is open. The graph is
// therefore painted and uploaded only when it can be seen. A closed node returns without TreePop,
// which Dear ImGui expects only after TreeNode returned true.
void Statistics::drawGui(Engine& engine) {
    draw_capture_lines(engine);
    if (!ImGui::TreeNode("Performance Metrics")) return;
    Impl& m = *impl_;
    // A reference to the live settings: edits made below are what signalEndOfFrame(Engine&) reads
    // when the frame closes.
    Config::StatisticsSettings& monitor = engine.settings().statistics;
    const bool withEncode = m.type != ApplicationType::Player;
    const TimingSummary frame = summarize_history(m.history, &FrameTimings::frame);
    // Shows 0 while smoothedMs is still -1, before the first recorded frame.
    const double fps = m.smoothedMs > 0 ? 1000.0 / m.smoothedMs : 0.0;

    label("Data from the past %d frames:", m.history.count);
    ImGui::Indent();
    label("(milliseconds, average / max / std dev)");
    // The first figure is the smoothed frame time, already in milliseconds, and not the mean of
    // the history. The maximum and deviation come from the history in seconds, hence their factor
    // of 1000.
    label("Frame time: %.02f / %.02f / %.02f (%.01f fps)", m.smoothedMs, frame.max * 1000.0, frame.stdDev * 1000.0, fps);
    timing_line("Update", summarize_history(m.history, &FrameTimings::update));
    // Runs before the loop because it erases from m.named, which would invalidate the loop's
    // iterators.
    dropStaleTimings();
    ImGui::Indent();
    for (const NamedTiming& t : m.named) {
        const TimingSummary s = summarize_timings(t.samples);
        label("%s%s: %.02f / %.02f / %.02f", kPluginIcon, t.name.c_str(), s.mean * 1000.0, s.max * 1000.0,
              s.stdDev * 1000.0);
    }
    ImGui::Unindent();
    timing_line("Draw", summarize_history(m.history, &FrameTimings::draw));
    if (withEncode) timing_line("Encode", summarize_history(m.history, &FrameTimings::encode));
    timing_line("GUI", summarize_history(m.history, &FrameTimings::gui));
    ImGui::Unindent();
    label("Main thread CPU load: %.01f %% (rolling average)", m.load);

    // Made when the tree is first open, one column per history slot: a capacity of 340 gives a
    // bitmap 340 pixels wide. It is then reused, so a later change of the interface scale does not
    // resize it.
    if (!m.graph.isValid()) {
        m.graph = Bitmap::create(m.history.capacity, MIRN_CAST(int32_t, gui_scaled(256)), Rgb8(kFrameGraphBackground));
    }
    paint_frame_graph(m.graph, m.history, {withEncode, monitor.frame_time_monitor, monitor.frame_time_monitor_threshold_ms});
    const Vec2i size = m.graph.size();
    // The bitmap keeps its size, so one texture is uploaded anew each time.
    if (!m.graphTexture.valid()) {
        m.graphTexture = Texture::create(size, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Nearest,
                                         TextureWrap::ClampToEdge);
    }
    // Tested again because the creation above may fail; the image is then left out and the next
    // pass tries once more.
    if (m.graphTexture.valid()) {
        m.graphTexture.upload(m.graph.bytes());
        // Row 0 of the bitmap is the bottom of the graph.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(m.graphTexture.id())),
                     ImVec2(static_cast<float>(size.x), static_cast<float>(size.y)), ImVec2(0, 1), ImVec2(1, 0));
        // Asks about the last item, so it has to follow the image directly.
        if (ImGui::IsItemHovered()) draw_legend(withEncode);
    }
    // Each entry holds the GPU time of the frame before it, so this line lags the CPU figures by
    // one frame.
    timing_line("GPU Draw", summarize_history(m.history, &FrameTimings::gpuDraw));

    if (ImGui::TreeNode("Frame time monitoring")) {
        checkbox("Active", &monitor.frame_time_monitor);
        // The clamp flag also limits typed values, so the threshold stays within 0 to 10000 ms.
        MirnDragFloat("Threshold", &monitor.frame_time_monitor_threshold_ms, 0.001f, 0.0f, 10000.0f, "%.02f ms",
                      ImGuiSliderFlags_AlwaysClamp);
        // Depends on the count alone, so earlier overruns stay visible after the monitor is
        // switched off, until they are reset.
        if (m.overruns > 0) {
            ImGui::TextColored(im_color(color_red()), "Overrun count: %d", m.overruns);
            if (ImGui::Button("Reset overrun count")) m.overruns = 0;
        }
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

// Both references point into impl_ and live no longer than it does; the next drawGui with the tree
// open paints over the same bitmap.
const Bitmap& Statistics::graphBitmap() const { return impl_->graph; }
const Texture& Statistics::graphTexture() const { return impl_->graphTexture; }

}  // namespace Mirn
