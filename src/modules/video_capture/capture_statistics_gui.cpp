/*
 * Draws one text line and one graph per capture from the arrival times kept by its image transfer.
 * The times are copied out of the shared ring, turned into intervals in milliseconds, and
 * converted to frames per second only for display. Captures without a stream record or a transfer
 * are skipped, and those without frames get a short notice instead of a graph.
 */
#include "modules/video_capture/capture_statistics_gui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "config/panorama_video_settings_helpers.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/panels/property_widgets.h"
#include "math/color.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Both the number of newest values averaged and the least number needed to show anything, so the
// averaging loop's start index cannot go below zero.
constexpr size_t kAveragedValues = 10;

// Copies the times while holding the ring's lock, so that the computing and drawing that follow do
// not hold it.
std::vector<double> history_times(FrameTimeHistory& history) {
    std::vector<double> times;
    auto ring = history.lock();
    times.reserve(static_cast<size_t>(ring->count));
    for (int32_t i = 0; i < ring->count; ++i) times.push_back(ring->data[ring->slot(i)]);
    return times;
}

void draw_capture(int32_t unit, VideoCaptureBase& capture, std::vector<Config::PanoramaVideoStream>& streams) {
    Config::PanoramaVideoStream* stream = find_stream(streams, capture.streamId());
    if (stream == nullptr) return;
    ImageTransferApi* transfer = capture.imageTransfer(*stream);
    if (transfer == nullptr) return;
    const int32_t number = stream->id;
    const std::string text =
        stream->name.empty() ? std::to_string(number) : format_string("%s (%d)", stream->name.c_str(), number);
    if (stream->typeData.video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::unspecified) {
        if (stream->name.empty()) {
            label("%d: -", number);
        } else {
            label("%s (%d): -", stream->name.c_str(), number);
        }
        return;
    }
    const ImageTransferStatus status = transfer->status();
    if (!status.hasUploaded || status.history == nullptr) {
        ImGui::TextColored(im_color(color_orange()), "%d: Has not received frames", number);
        return;
    }
    std::vector<float> values = capture_frame_intervals_ms(history_times(*status.history), time_now_s());
    if (values.size() < kAveragedValues) return;
    float average = 0.0f;
    for (size_t i = values.size() - kAveragedValues; i < values.size(); ++i) average += values[i];
    average /= static_cast<float>(kAveragedValues);
    // These are iterators into values, so the smallest interval must be read before the loop below
    // overwrites the values with rates.
    const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
    float maximum = *largest;
    // The shortest interval gives the highest rate. The average is taken over intervals and
    // inverted afterwards: nine of 10 ms and one of 110 ms average 20 ms, thus 50 fps, where
    // averaging the rates would give about 91.
    if (unit == 0) {
        maximum = 1000.0f / *smallest;
        for (float& v : values) v = 1000.0f / v;
        average = 1000.0f / average;
    }
    label("%s: %dx%d, %s (%s), %.02f %s", text.c_str(), stream->typeData.video.width, stream->typeData.video.height,
          transfer->displayName(), capture.name(), average, statistics_unit_name(unit));
    if (status.framesLost > 0) {
        ImGui::TextColored(im_color(color_orange()), "%llu frames dropped before decoding: the decoder does not keep up",
                           static_cast<unsigned long long>(status.framesLost));
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = gui_scaled(140) + gui_scaled(235) - style.ItemSpacing.x - ImGui::GetCurrentWindow()->DC.Indent.x;
    ImGui::PushID(number);
    ImGui::PushItemWidth(width);
    // The scale starts at zero and leaves a fifth of headroom above the highest value.
    ImGui::PlotLines("", values.data(), MIRN_CAST(int, values.size()), 0, nullptr, 0.0f, maximum * 1.2f);
    ImGui::PopItemWidth();
    ImGui::PopID();
}

}  // namespace

std::vector<float> capture_frame_intervals_ms(const std::vector<double>& times, double now) {
    std::vector<float> values;
    for (size_t i = 1; i < times.size(); ++i) {
        const double interval = times[i] - times[i - 1];
        // Drops repeated or backward times, which also keeps the later division by an interval
        // away from zero.
        if (interval > 1e-6) values.push_back(MIRN_CAST(float, interval * 1000.0));
    }
    // With steady 20 ms frames and the newest 0.25 s old, 250 is appended and the average of the
    // last ten becomes 43 ms, about 23 fps. Below 0.1 s the age is left out, so the ordinary wait
    // for the next frame does not disturb the graph.
    if (!times.empty() && now - times.back() > 0.1) values.push_back(MIRN_CAST(float, (now - times.back()) * 1000.0));
    return values;
}

void draw_video_capture_statistics(int32_t* unit, const std::vector<VideoCaptureBase*>& captures,
                                   std::vector<Config::PanoramaVideoStream>& streams) {
    if (!ImGui::TreeNode("Statistics")) return;
    if (unit != nullptr) {
        const ComboItemGetter name = [](void*, int i) -> const char* { return statistics_unit_name(i); };
        // Any value other than 1 is shown as frames per second; the caller's variable is written
        // only when the combo changes.
        int current = *unit == 1 ? 1 : 0;
        if (MirnCombo("Unit", &current, name, nullptr, 2)) *unit = current;
    }
    const int32_t shown = unit != nullptr && *unit == 1 ? 1 : 0;
    for (VideoCaptureBase* capture : captures) {
        if (capture != nullptr) draw_capture(shown, *capture, streams);
    }
    ImGui::TreePop();
}

}  // namespace Mirn
