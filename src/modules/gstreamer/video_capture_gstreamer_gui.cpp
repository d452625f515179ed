// The GStreamer source's controls in the stream's property panel: one layout per preset kind
// (user pipeline, RTP, RTSP, desktop capture, SRT, test pattern), each with its running and
// stopped form, and the pipeline's status line. Render thread, GUI pass.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/gstreamer/gstreamer_display_names.h"
#include "modules/gstreamer/gstreamer_gui.h"
#include "modules/gstreamer/gstreamer_presets.h"
#include "modules/gstreamer/video_capture_gstreamer_impl.h"
#include "platform/desktop_monitors.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {
namespace {
constexpr int32_t kFallbackWidth = 1280;
constexpr int32_t kFallbackHeight = 720;
// Also the lower bound of the Resolution drag, so dragging cannot by itself produce a size that is
// then reset.
constexpr int32_t kSmallestSize = 16;

// Draws one stream's controls for one frame. It holds nothing but references, so whatever must
// last until the next frame lives in the settings or in Impl, such as presetError. Edits go
// straight into the stream's settings.
class GstreamerPanel {
public:
    // The stream must have GStreamer as its capture kind, since the references point into that
    // part of its settings.
    GstreamerPanel(VideoCaptureGstreamer& capture, Config::PanoramaVideoStream& stream)
        : capture_(capture),
          s_(capture.impl()),
          stream_(stream),
          video_(stream.typeData.video),
          gst_(stream.typeData.video.capture.implData.gstreamer()),
          gui_(gst_.gui_settings.typeData) {}

    void draw() {
        // The kind is read once per frame; when a button converts the preset to a raw pipeline,
        // the new layout appears on the next frame.
        switch (gst_.gui_settings.type) {
            case Config::GstreamerType::pipeline: pipeline(); break;
            case Config::GstreamerType::rtp: rtp(); break;
            case Config::GstreamerType::rtsp: rtsp(); break;
            case Config::GstreamerType::screencap: screencap(); break;
            case Config::GstreamerType::srt: srt(); break;
            case Config::GstreamerType::video_test_src: videoTestSrc(); break;
        }
    }

private:
    // True as long as a pipeline object exists, so also for one that has failed and waits for its
    // restart.
    bool running() const { return s_.pipeline != nullptr; }
    // Returned by reference, so the codec combo writes directly into the stream's settings.
    Config::NvdecCodec& codec() { return video_.image_transfer.nvdec_codec; }
    const char* codecName() { return video_codec_display_name(codec()); }

    // The text of the kind: the builders of the network presets, the GUI's own for the rest.
    bool buildText() {
        switch (gst_.gui_settings.type) {
            case Config::GstreamerType::screencap: return screencapText();
            case Config::GstreamerType::video_test_src: videoTestSrcText(); return true;
            // Covers the raw pipeline kind as well, for which buildPreset() leaves the text alone
            // and succeeds.
            default: return s_.buildPreset(stream_);
        }
    }
    // False, with the reason in presetError, when the chosen monitor does not exist.
    bool screencapText() {
        const std::optional<std::string> text = screencap_pipeline_text(gui_.screencap, Platform::desktop_layout());
        if (!text) {
            // The old pipeline text stays in the settings here; only the message changes. The
            // message also serves screencap() as the sign not to try again by itself.
            s_.presetError = format_string("Desktop capture: there is no monitor %d", gui_.screencap.monitor);
            MIRN_LOG_ERROR("%s", s_.presetError.c_str());
            return false;
        }
        s_.presetError.clear();
        gst_.pipeline = *text;
        // This pipeline counts as raw video, so a hardware decoding choice left over from another
        // preset has to be switched off.
        gst_.use_nvdec = false;
        gst_.use_sync = false;
        return true;
    }
    void videoTestSrcText() {
        // The size is part of the text, so a new resolution takes effect only through new text and
        // a restart.
        gst_.pipeline = video_test_src_pipeline_text(static_cast<int32_t>(gui_.video_test_src.pattern), video_.width,
                                                     video_.height);
        gst_.use_nvdec = false;
        // With sync on, a GStreamer sink shows buffers at their timestamps and not as fast as they
        // arrive.
        gst_.use_sync = true;
    }
    void restart() {
        // The stop comes first because it sets the restart timer back; a bare startPipeline() soon
        // after the last start would return without doing anything.
        capture_.stopPipeline();
        capture_.startPipeline(stream_);
    }

    void startButton() {
        // The text is built only on a click, so edits made while stopped take effect with the next
        // start. If the build fails nothing starts, and the message below stays for the following
        // frames.
        if (ImGui::Button("Start") && buildText()) capture_.startPipeline(stream_);
        if (!s_.presetError.empty()) {
            ImGui::TextColored(im_color(color_red()), "%s: the pipeline was not started", s_.presetError.c_str());
        }
    }
    // True when the pipeline was stopped (the caller draws nothing more this frame).
    bool stopButton() {
        if (!ImGui::Button("Stop")) return false;
        // The pipeline is gone after this, so a caller in its running form has to return before it
        // touches s_.pipeline again.
        capture_.stopPipeline();
        return true;
    }
    void hwDecode() { checkbox("HW Decode", &gst_.use_nvdec); }
    void codecCombo() { draw_enum_combo("Codec", codec(), kVideoCodecCount, video_codec_display_name); }
    void syncOnSink() { checkbox("Sync On Sink", &gst_.use_sync); }
    void convertButton() {
        // The text is built before the kind changes, so the raw editor opens with the current
        // settings in it. If that fails, the preset stays as it was.
        if (ImGui::Button("Convert To Raw GStreamer Pipeline") && buildText()) {
            gst_.gui_settings.type = Config::GstreamerType::pipeline;
        }
    }
    // The collapsible "Advanced" section around `body`.
    template <typename Body>
    void advanced(Body body) {
        // ImGui wants TreePop only for a node that is open, hence the early return. The part after
        // ## belongs to the widget's identity and is not displayed.
        if (!ImGui::TreeNode("Advanced##_gst")) return;
        body();
        ImGui::TreePop();
    }
    void status() {
        if (s_.pipeline != nullptr) s_.pipeline->drawStatus();
    }
    // Sizes below 16 become 1280 x 720; true when they were reset.
    bool resetSmallSize() {
        // One small side resets both: 1920 x 8 becomes 1280 x 720, not 1920 x 720.
        if (video_.width >= kSmallestSize && video_.height >= kSmallestSize) return false;
        video_.width = kFallbackWidth;
        video_.height = kFallbackHeight;
        return true;
    }

    void pipeline() {
        // The running form only displays: text, decoding and sync are read when a pipeline is
        // made, so they can be edited only after a stop.
        if (running()) {
            if (stopButton()) return;
            // The codec that is decoded: the caps' once the sink met coded video, else the setting's.
            if (s_.input != kSinkInputRaw) {
                label("Codec: %s", video_codec_display_name(static_cast<Config::NvdecCodec>(s_.input)));
            } else if (gst_.use_nvdec) {
                label("Codec: %s", codecName());
            }
            label("Pipeline: %s", gst_.pipeline.c_str());
            tooltip_if_last_item_hovered("%s", gst_.pipeline.c_str());
            status();
            return;
        }
        startButton();
        MirnInputText("Pipeline", gst_.pipeline);
        hwDecode();
        if (gst_.use_nvdec) codecCombo();
        advanced([&] {
            checkbox("Exclusive Start", &gst_.use_exclusive_start);
            if (gst_.use_exclusive_start) {
                MirnDragFloat("Exclusive Start Duration", &gst_.exclusive_start_duration, 0.01f, 0.0f, 10.0f, "%.01f s",
                              ImGuiSliderFlags_AlwaysClamp);
                MirnDragInt("Exclusive Start Priority", &gst_.exclusive_start_priority, 1.0f, 1, 65535, "%d", ImGuiSliderFlags_AlwaysClamp);
            }
            syncOnSink();
        });
    }

    void rtp() {
        Config::GstreamerRtpSettings& rtp = gui_.rtp;
        if (running()) {
            if (stopButton()) return;
            label("Listening for RTP (UDP, %s) on:", codecName());
            ImGui::Indent();
            // The addresses were gathered when the capture was created, so an adapter that came up
            // later is absent from this list.
            for (const std::string& address : s_.adapters) label("%s:%d", address.c_str(), rtp.port);
            ImGui::Unindent();
            return;
        }
        startButton();
        MirnDragInt("Listen Port", &rtp.port, 0.04f, 0, 0, "%d");
        hwDecode();
        codecCombo();
        draw_enum_combo("Mux", rtp.mux, kRtpMuxCount, rtp_mux_display_name);
        advanced([&] {
            convertButton();
            syncOnSink();
            // SEI messages belong to H.264 and H.265 streams. With another codec the box is
            // hidden, but the setting keeps its value.
            if (codec() == Config::NvdecCodec::h264 || codec() == Config::NvdecCodec::h265) {
                checkbox("Extract SEI metadata", &gst_.extract_sei_data);
            }
        });
    }

    void rtsp() {
        Config::GstreamerRtspSettings& rtsp = gui_.rtsp;
        if (running()) {
            if (stopButton()) return;
            label("%s from %s", codecName(), rtsp.url.c_str());
            status();
            return;
        }
        startButton();
        MirnInputText("Url", rtsp.url);
        hwDecode();
        codecCombo();
        MirnInputText("Username (optional)", rtsp.username);
        // The flag hides the characters on screen only; the setting holds the text as typed.
        MirnInputText("Password (optional)", rtsp.password, ImGuiInputTextFlags_Password);
        advanced([&] {
            convertButton();
            syncOnSink();
        });
    }

    void screencap() {
        Config::GstreamerScreencapSettings& screen = gui_.screencap;
        const bool reset = resetSmallSize();
        bool changed = checkbox("Cursor", &screen.cursor);
        // The |= evaluates its right side even when the cursor box has changed, so the control is
        // drawn on every frame.
        changed |= MirnDragInt("Monitor", &screen.monitor, 0.001f, 0, 999, "%d", ImGuiSliderFlags_AlwaysClamp);
        // A missing monitor is retried when a setting changes, not on every frame.
        if (changed || reset || (s_.presetError.empty() && (!running() || gst_.pipeline.empty()))) {
            // This kind has no start button: a change restarts it at once. If monitor 3 is
            // missing, the first frame sets the error and stops the pipeline, later frames do
            // nothing, and choosing monitor 0 tries again.
            if (screencapText()) {
                restart();
            } else {
                capture_.stopPipeline();
            }
        }
        if (!s_.presetError.empty()) ImGui::TextColored(im_color(color_red()), "%s", s_.presetError.c_str());
        advanced([&] { convertButton(); });
    }

    void srt() {
        if (running()) {
            if (stopButton()) return;
            // running() has just been checked and no stop was pressed, so the pipeline is not null
            // here.
            draw_srt_statistics(s_.pipeline->srtStatistics());
            return;
        }
        startButton();
        hwDecode();
        draw_srt_settings(gui_.srt, &codec());
        advanced([&] {
            convertButton();
            syncOnSink();
            // The setting is in nanoseconds and the control in seconds: 250000000 is shown as
            // 0.250 s.
            float seconds = static_cast<float>(static_cast<double>(gst_.latency) / 1e9);
            if (MirnDragFloat("Pipeline Latency", &seconds, 0.01f, 0.0f, 10.0f, "%.03f s", ImGuiSliderFlags_AlwaysClamp)) {
                // Written back only on an edit, so merely drawing the panel never rounds the
                // stored value. The float shows in the result: 0.2 s becomes 200000003 ns.
                gst_.latency = static_cast<int64_t>(std::llround(static_cast<double>(seconds) * 1e9));
            }
            tooltip_if_last_item_hovered("Setting a higher pipeline latency can increase stability.");
        });
    }

    void videoTestSrc() {
        // The control edits two adjacent ints, so width and height pass through an array and are
        // copied back on a change.
        int size[2] = {video_.width, video_.height};
        bool changed = MirnDragInt2("Resolution", size, 0.01f, kSmallestSize, 8048, "%d px", ImGuiSliderFlags_AlwaysClamp);
        if (changed) {
            video_.width = size[0];
            video_.height = size[1];
        }
        // Comes after the drag's result is stored and before the text is built, so the text never
        // holds a size below 16.
        const bool reset = resetSmallSize();
        changed |= draw_enum_combo("Pattern", gui_.video_test_src.pattern, kVideoTestSrcPatternCount,
                                   video_test_src_pattern_display_name);
        // The test pattern keeps itself running: while this panel is drawn, a stopped one is
        // started again. Once a pipeline and its text exist, frames without an edit leave it
        // alone.
        if (changed || reset || !running() || gst_.pipeline.empty()) {
            videoTestSrcText();
            restart();
        }
        advanced([&] { convertButton(); });
    }

    VideoCaptureGstreamer& capture_;
    VideoCaptureGstreamer::Impl& s_;
    Config::PanoramaVideoStream& stream_;
    Config::PanoramaVideoStreamVideo& video_;
    // Must stay declared before gui_, which is initialized from it; members are initialized in the
    // order of their declaration.
    Config::PanoramaVideoStreamCaptureVideoGstreamer& gst_;
    Config::GstreamerUnion& gui_;
};

}  // namespace

void VideoCaptureGstreamer::drawPipelineGui(Config::PanoramaVideoStream& stream) {
    // The panel is a temporary for this one call, so no reference into the stream's settings is
    // kept between frames.
    GstreamerPanel(*this, stream).draw();
}

void GstreamerSrcPipeline::drawStatus() const {
    label("%s", statusText().c_str());
    // One local copy serves both the test and the drawing, so an error that changes in between
    // cannot make them disagree.
    const std::string error = lastError();
    if (!error.empty()) ImGui::TextColored(im_color(color_red()), "%s", error.c_str());
}

}  // namespace Mirn
