// The remote streamer's panels: its property panel (feedback statistics, links, received video)
// and the list of its packed videos, which the GUI manager shows in a panel of its own. Render
// thread, inside a Dear ImGui frame.

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "entity/panorama/input_delay_gui.h"
#include "entity/remote_streamer/packet_strip.h"
#include "entity/remote_streamer/remote_streamer_impl.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/panels/image_transfer_panel.h"
#include "math/color.h"
#include "modules/video_capture/capture_statistics_gui.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "sync/image_transfer_api.h"
#include "utils/ipv4.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

namespace {

// An interface counts as silent once it has sent nothing for this long.
constexpr double kInterfaceSilentSeconds = 0.2;

// Copies the values in their order into the ring type the graph widget takes; an empty vector
// still asks for a capacity of one, so no zero-sized ring is created.
PodRingbuf<float> ring_of(const std::vector<float>& values) {
    PodRingbuf<float> ring(std::max<int32_t>(1, static_cast<int32_t>(values.size())));
    for (float v : values) ring.push_back(v);
    return ring;
}

// The hue advances by a tenth per id and wraps at 1, so ids 0 to 9 get distinct colours and id 10
// is drawn like id 0. Id 3, for example, has hue 0.3. Saturation and value are fixed, so an
// interface keeps its colour from frame to frame.
ImVec4 interface_colour(int32_t id) {
    float r = 0, g = 0, b = 0;
    ImGui::ColorConvertHSVtoRGB(std::fmod(0.1f * static_cast<float>(id), 1.0f), 1.0f, 0.8f, r, g, b);
    return ImVec4(r, g, b, 1.0f);
}

// The feedback service's section: the operator's target usage, the streamer's statistics graphs
// and the receiving interfaces.
void draw_feedback_gui(StreamerFeedback& feedback, Config::StreamerFeedbackSettings& settings) {
    MirnDragPercent("Target Usage", &settings.target_usage, 0.0f, 1.0f, "%.01f %%");
    // IsItemHovered refers to the last submitted widget, so this must stay directly behind the
    // drag control.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Target percentage of available bandwidth to use");
    ImGui::Checkbox("Show graph", &settings.show_graph);

    // A local vector, which lets the sort further down reorder it without touching the feedback
    // service.
    std::vector<InterfaceFeedback> faces = feedback.interfaces();
    float sum = 0.0f;
    int32_t live = 0;
    for (const InterfaceFeedback& face : faces) {
        // Silent interfaces are left out of both the sum and the count, so a stale bitrate does
        // not distort the average. With 10 and 20 Mbit/s live and a third interface silent, the
        // title shows (10 + 20) / 2 = 15.0.
        if (face.timer.elapsed() >= kInterfaceSilentSeconds) continue;
        sum += face.bitrate;
        ++live;
    }
    char label[128];
    if (live > 0) {
        // Dear ImGui takes the widget's identity only from the text after ###. Both forms of the
        // title share it, so the section stays open or closed while the number changes or
        // disappears.
        std::snprintf(label, sizeof label, "Streamer Stats (%.1f Mbit/s Average / Link)###_streamer_stats",
                      static_cast<double>(sum / static_cast<float>(live)));
    } else {
        std::snprintf(label, sizeof label, "Streamer Stats###_streamer_stats");
    }
    // The end call belongs to an open header only, hence the plain return here. The graphs are not
    // fetched while the section is closed.
    if (!MirnCollapsingHeader(label, nullptr)) return;
    const std::array<std::vector<float>, 5> graphs = feedback.graphs();
    MirnStatGraph("Channel Usage", "", ring_of(graphs[0]), 1.0f);
    MirnStatGraph("Packet Loss", "", ring_of(graphs[1]));
    MirnStatGraph("Bytes In Flight", "kB", ring_of(graphs[2]));
    MirnStatGraph("Bandwidth", "Mbit/s", ring_of(graphs[3]));
    MirnStatGraph("Round Trip Time", "ms", ring_of(graphs[4]));

    // Ordering by id keeps each row in its place whatever order the service lists the interfaces
    // in.
    std::sort(faces.begin(), faces.end(), [](const InterfaceFeedback& a, const InterfaceFeedback& b) { return a.id < b.id; });
    for (const InterfaceFeedback& face : faces) {
        ImGui::PushID(face.id);
        ImGui::TextColored(interface_colour(face.id), "%s:%d (%d)", ipv4_to_string(face.key.address).c_str(),
                           static_cast<int>(face.key.port), face.id);
        ImGui::Indent();
        ImGui::Text("Average channel usage: %.2f", static_cast<double>(face.channelUsage));
        // Latency and bitrate are replaced by N/A once the interface is silent, since the stored
        // values would be old; channel usage and packet share are still printed.
        if (face.timer.elapsed() > kInterfaceSilentSeconds) {
            ImGui::TextUnformatted("Average extra latency: N/A ms");
            ImGui::TextUnformatted("Average bitrate: N/A Mbit/s");
        } else {
            ImGui::Text("Average extra latency: %.1f ms", static_cast<double>(face.extraLatency));
            ImGui::Text("Average bitrate: %.1f Mbit/s", static_cast<double>(face.bitrate));
        }
        ImGui::Text("Average packets from this interface: %.2f", static_cast<double>(face.packetShare));
        ImGui::Unindent();
        ImGui::PopID();
    }
    draw_packet_strip(feedback.previousStatistics().frames[kReceiveStatsFrames - 1]);
    MirnEndCollapsingHeader();
}

// Builds the title of the video section. Without a transfer, an upload or a valid texture it shows
// a dash. All forms end in the same ###_video, so the section keeps its open state when the
// picture arrives or changes size.
std::string video_header_label(ImageTransferApi* transfer, const Config::PanoramaVideoStream& stream) {
    if (transfer == nullptr || !transfer->status().hasUploaded) return "Video (-)###_video";
    const Texture texture = transfer->texture(stream_transfer_settings(stream), 0);
    if (!texture.valid()) return "Video (-)###_video";
    char label[128];
    const float interval = transfer->frameInterval(time_now_s());
    // An interval of zero or less gives no rate, which also avoids a division by zero; an interval
    // of 0.02 s is shown as 50.0 fps.
    if (interval > 0.0f) {
        std::snprintf(label, sizeof label, "Video (%dx%d, %.1f fps)###_video", texture.width(), texture.height(),
                      static_cast<double>(1.0f / interval));
    } else {
        std::snprintf(label, sizeof label, "Video (%dx%d, - fps)###_video", texture.width(), texture.height());
    }
    return label;
}

// The margins the streamer cropped off a packed video, in percent of its area.
void draw_crop_margins(const PackingRecord& r) {
    // An empty extent yields 0 instead of a division by zero.
    auto percent = [](int32_t part, int32_t extent) {
        return extent > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(extent) : 0.0;
    };
    const int32_t width = r.x1 - r.x0;
    const int32_t height = r.y1 - r.y0;
    // Left and right are measured against the full width, top and bottom against the full height.
    // With x0 = 100, x1 = 300, cx0 = 150 and cx1 = 280 the width is 200, so left is 25.0% and
    // right is 10.0%.
    ImGui::Text("Cropped:\n  Left:%.1f%% \n  Top:%.1f%% \n  Right:%.1f%% \n  Bottom:%.1f%%", percent(r.cx0 - r.x0, width),
                percent(r.cy0 - r.y0, height), percent(r.x1 - r.cx1, width), percent(r.y1 - r.cy1, height));
}

}  // namespace

// The widgets receive references into the entity's settings and edit them in place, so without
// settings nothing is drawn.
void RemoteStreamer::doDrawGuiProperties(GuiParameters* /*parameters*/) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr) return;
    Impl& m = *impl_;
    Config::RemoteStreamerSettings& s = settings->typeData.remote_streamer();
    const WidgetServices& services = m.engine->widgetServices();

    if (m.mode == RemoteStreamerMode::replay) ImGui::TextWrapped("Replaying %s", s.recording_path.c_str());
    draw_feedback_gui(m.feedback, s.streamer_feedback);

    char network[64];
    // The link count is part of the title but not of the identity after ###, so adding or removing
    // a link does not collapse the section.
    std::snprintf(network, sizeof network, "Network (%zu links)###_network", s.net_settings.links.size());
    if (MirnCollapsingHeader(network, nullptr, "remote.md#the-network-path", &services)) {
        if (m.network) m.network.drawLinksGui(s.net_settings.links, false);
        MirnEndCollapsingHeader();
    }

    if (m.audio) {
        const std::string audioTitle = m.audio.title(false);
        if (MirnCollapsingHeader(audioTitle.c_str(), nullptr, "audio.md#the-real-time-audio-link",
                                 &services)) {
            m.audio.drawGui(s.realtime_audio_settings);
            MirnEndCollapsingHeader();
        }
    }

    Config::PanoramaVideoStream& stream = s.stream;
    // May be null, without a main capture or when the capture has no transfer; the title and the
    // section body both handle that.
    ImageTransferApi* transfer = m.mainCapture ? m.mainCapture->imageTransfer(stream) : nullptr;
    const std::string videoLabel = video_header_label(transfer, stream);
    // Returning here also hides the recorder's section, which is drawn only while the video
    // section is open.
    if (!MirnCollapsingHeader(videoLabel.c_str(), nullptr)) return;
    if (m.mainCapture) m.drawVideoSection(*settings, transfer);
    MirnEndCollapsingHeader();
    // The recorder's section follows the open video section: a section of its own, since
    // sections do not nest.
    if (m.mainCapture) m.recorder.drawGui(*m.engine, *settings);
}

// Needs a main capture, which the caller checks, because it is dereferenced without a test. A null
// transfer only drops the picture, the transfer panel and the input delay controls.
void RemoteStreamer::Impl::drawVideoSection(Config::EntitySettings& settings, ImageTransferApi* transfer) {
    Config::PanoramaVideoStream& stream = settings.typeData.remote_streamer().stream;
    mainCapture->drawStreamGui(stream);
    if (transfer != nullptr) {
        // Set again on every frame that draws the section, so the count can run down only after
        // drawing stops.
        guiTextureCountdown = 30;  // released after 30 frames with the section closed
        // The same transfer settings and index as in the section's title, so the size given there
        // belongs to this picture.
        guiTexture = transfer->texture(stream_transfer_settings(stream), 0);
        // A texture of one pixel in width or height is not worth a thumbnail and is skipped like
        // an invalid one.
        if (guiTexture.valid() && guiTexture.width() > 1 && guiTexture.height() > 1) {
            MirnTextureThumbnail(guiTexture);
            // The button gets the dialog by pointer, and the dialog lives in Impl because it has
            // to last over many frames.
            MirnSaveTextureButton(engine->widgetServices(), &saveDialog, guiTexture);
            if (saveDialog) saveDialog.draw();
        }
        draw_image_transfer_panel(*transfer, stream.typeData.video.image_transfer);
        draw_input_delay_gui(stream.typeData.video.image_transfer.delay_frames, transfer);
    }
    // The statistics take parallel lists of captures and streams, here one of each. The list holds
    // a copy of the stream, so changes to it would not reach the settings.
    std::vector<Config::PanoramaVideoStream> streams{stream};
    draw_video_capture_statistics(&statisticsUnit, {mainCapture.get()}, streams);
}

void RemoteStreamer::drawPackedVideosGui() {
    Impl& m = *impl_;
    for (const auto& capture : m.packed) {
        // The capture index serves as the video id: it selects the streamer's name and identifies
        // the tree node.
        const int32_t n = capture->captureIndex();
        const Vec2i size = capture->textureSize();
        ImGui::PushID(n);
        std::string name = capture->name();
        for (const Config::AlignmentData& entry : m.streamNames) {
            // The capture's own name is the fallback when the streamer sent none or an empty one.
            // The loop does not stop at a match, so the last non-empty name for an id wins.
            if (entry.id == n && !entry.name.empty()) name = entry.name;
        }
        char label[256];
        // For index 3 the identity is vp_3, so the node stays open when the name or the texture
        // size changes.
        std::snprintf(label, sizeof label, "%s (%dx%d)###vp_%d", name.c_str(), size.x, size.y, n);
        if (ImGui::TreeNode(label)) {
            ImGui::Text("Texture Size: %dx%d", size.x, size.y);
            ImGui::Text("Screen Occupation: %.1f%%", static_cast<double>(capture->screenOccupation()) * 100.0);
            const std::optional<PackingRecord> record = capture->packedVideoInfo();
            // The record is optional, and its crop rectangle is shown only when the cropped flag
            // is set.
            if (record && (record->flags & kPackingCropped) != 0) draw_crop_margins(*record);
            ImGui::TreePop();
        }
        // Matches the PushID above on every pass, whereas TreePop is due only for an open node.
        ImGui::PopID();
    }
}

}  // namespace Mirn
