// The ffmpeg source's controls in the stream's property panel: a media-player layout for local
// files, layouts for RTMP and HLS streams and a generic one with every setting and free FFmpeg
// option pairs; every layout ends with the playtime-master picker. Render thread, GUI pass.

#include <algorithm>
#include <cstring>
#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture_ffmpeg_impl.h"
#include "scene/entity_register.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {
// Edits the stream's settings in place and steers the source through its Impl, using a panel
// object that lives for one GUI pass. The input format selects the layout, unless the custom one
// is forced; the layouts offer setup fields while the source is stopped and status with playback
// controls while it runs. Start and stop act at once and may wait for the capture thread to be
// joined, whereas a pause only sets a flag and a seek is posted for later. Buffer levels, codec
// names and the clock are read from state shared with the threads.
constexpr const char* kVideoFileExtensions =
    "mp4,m4v,mov,qt,mkv,avi,amv,webm,vob,ogg,ogv,asf,avchd,mpg,mpeg,mp2,m2v,mpe,mpv,wmv,h264,h265,divx,flv,f4v,mt,3gp,"
    "3g2,divx,ts";
constexpr const char* kAutoStartTip = "If true playback starts at project load";

class FfmpegPanel {
public:
    FfmpegPanel(VideoCaptureFfmpeg::Impl& impl, Config::PanoramaVideoStream& stream)
        : s_(impl), stream_(stream), settings_(stream.typeData.video.capture.implData.ffmpeg()) {}

    void draw() {
        // A reference to the very string that the generic layout's "Input Format" field edits:
        // typing exactly "hls" there switches the layout on the next pass. The comparison is
        // case-sensitive.
        const std::string& format = settings_.input_format;
        if (settings_.force_custom_gui) {
            generic();
        } else if (format == "rtmp") {
            rtmp();
        } else if (format == "file") {
            file();
        } else if (format == "hls") {
            hls();
        } else {
            generic();
        }
        playtimeMaster();
    }

private:
    bool running() const { return s_.running.load(); }

    void startButton(const char* label) {
        if (ImGui::Button(label)) s_.start(stream_);
    }
    void stopButton() {
        if (ImGui::Button("Stop")) s_.stop();
    }
    void sourceText() {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_white()));
        // The path goes in as an argument, not as the format, so a percent sign in a URL is
        // printed as it stands.
        MirnTextWithTooltip("%s", settings_.file.c_str());
        ImGui::PopStyleColor();
    }
    static void greyText(const char* text) { ImGui::TextColored(im_color(color_grey()), "%s", text); }

    void buffers() {
        // The queue's end minus the clock gives the seconds in reserve: queued up to 12.5 with the
        // clock at 10.0 shows 2.5 s. Zero or less means nothing lies ahead and shows as a dash.
        const double video = s_.params.videoBufferedUntil.load() - s_.playtime.load();
        if (video > 0.0) {
            label("Video Buffer: %.01f s", video);
        } else {
            greyText("Video Buffer: -");
        }
        const double audio = s_.params.audioBufferedUntil.load() - s_.playtime.load();
        if (audio > 0.0) {
            label("Audio Buffer: %.01f s", audio);
        } else {
            greyText("Audio Buffer: -");
        }
    }
    void codecs() {
        // The lock is held until the labels are drawn, because they read the strings through
        // pointers into the locked record.
        auto info = s_.codecInfo.lock();
        if (!info->videoCodec.empty()) label("Video Codec: %s", info->videoCodec.c_str());
        if (!info->audioCodec.empty()) label("Audio Codec: %s", info->audioCodec.c_str());
    }
    static void seconds(const char* label, float& value) { MirnDragFloat(label, &value, 0.01f, 0.0f, 1000.0f, "%.01f s", ImGuiSliderFlags_AlwaysClamp); }
    void autoStart(const char* tip) {
        checkbox("Auto Start", &settings_.auto_start);
        tooltip_if_last_item_hovered("%s", tip);
    }
    void hwAcceleration() { checkbox("HW Acceleration", &settings_.decode_hw_acceleration); }

    // The position the controls show: a pending seek's target, else the clock.
    double position() {
        double pending = 0.0;
        // Without the pending target the handle would jump back to the old clock value until the
        // seek is carried out.
        return s_.pendingSeek(&pending) ? pending : s_.playtime.load();
    }
    // A float view of a double; a value beyond the float range is shown at the range's end.
    static float shown(double value) { return static_cast<float>(std::clamp(value, -3.0e38, 3.0e38)); }

    // What the generic and HLS layouts show while the source runs.
    void runningStatus() {
        stopButton();
        sourceText();
        buffers();
        codecs();
    }

    void generic() {
        // The fields below appear only while stopped, since the capture thread gets its copy of
        // the stream at the start.
        if (running()) {
            runningStatus();
            return;
        }
        startButton("Start");
        MirnInputText("URL", settings_.file);
        MirnInputText("Input Format", settings_.input_format);
        hwAcceleration();
        checkbox("Live Source", &settings_.live);
        seconds("Src Open Timeout", settings_.src_open_timeout_s);
        tooltip_if_last_item_hovered(
            "Time to wait for the source to start.\nIncrease this to better handle slow-starting sources, e.g. HLS.");
        seconds("Buffer Time", settings_.decode_buffer_s);
        // For a live source the loop setting is shown but cannot be edited; its stored value is
        // kept.
        if (settings_.live) {
            MirnInactiveCheckbox("Loop", settings_.loop);
        } else {
            checkbox("Loop", &settings_.loop);
        }
        autoStart(kAutoStartTip);
        options();
    }

    void file() {
        if (settings_.file.empty()) {
            PickedPath picked;
            // The picker needs the engine's widget services, which are null for a source created
            // without an engine. The dialog's state is kept in Impl because this panel is gone
            // after the pass.
            if (s_.widgetServices != nullptr &&
                MirnSelectFile(*s_.widgetServices, "Open", kVideoFileExtensions, s_.openFile, picked)) {
                settings_.file = picked.path;
                // start alone would keep an earlier pause and failure time; calling stop first
                // clears both, so the new file plays from a fresh state.
                s_.stop();
                s_.start(stream_);
            }
            hwAcceleration();
            checkbox("Loop", &settings_.loop);
            seconds("Buffer Time", settings_.decode_buffer_s);
            return;
        }
        // The source is stopped before its path is cleared. The rest of the layout describes an
        // open file, hence the return; the next pass shows the picker.
        if (ImGui::Button("Close")) {
            s_.stop();
            settings_.file.clear();
            return;
        }
        sourceText();
        const char* fileTips = "If true then playback starts at project load\n"
                               "If true playback will not run if the scene is not Live, Fading or Selected";
        if (!running()) {
            startButton("Play");
            hwAcceleration();
            checkbox("Loop", &settings_.loop);
            seconds("Buffer Time", settings_.decode_buffer_s);
            autoStart(fileTips);
            return;
        }
        // This ends the capture thread, unlike the stop capture command, which goes back to the
        // start and pauses with the thread still running.
        stopButton();
        ImGui::SameLine();
        if (s_.params.paused) {
            if (ImGui::Button("Play")) s_.params.paused = false;
            // A labelled row of its own: the label column does not fit behind the buttons.
            checkbox("Play On Transition", &settings_.play_on_transition);
        } else if (ImGui::Button("Pause")) {
            s_.params.paused = true;
        }
        const float duration = shown(s_.duration.load());
        float at = shown(position());
        char text[64] = "";
        // The finished time text is passed to the drag as its format string, so the box shows a
        // formatted time in place of a plain number. If the time cannot be formatted, a dash is
        // shown.
        if (!format_duration(text, sizeof(text), at)) std::snprintf(text, sizeof(text), "-");
        if (MirnDragFloat("Play Time", &at, 0.005f, 0.0f, duration, text, ImGuiSliderFlags_AlwaysClamp)) s_.postSeek(at);
        // Both widgets share one value, so the slider already shows what the drag has just
        // changed. Its empty format leaves the bar without a number.
        if (MirnSliderFloat("Progress", &at, 0.0f, duration, "", ImGuiSliderFlags_AlwaysClamp)) s_.postSeek(at);
        buffers();
        codecs();
        autoStart(fileTips);
    }

    void hls() {
        if (running()) {
            runningStatus();
            return;
        }
        startButton("Start");
        MirnInputText("URL", settings_.file);
        hwAcceleration();
        seconds("Src Open Timeout", settings_.src_open_timeout_s);
        seconds("Buffer Time", settings_.decode_buffer_s);
        autoStart(kAutoStartTip);
    }

    void rtmp() {
        if (running()) {
            sourceText();
            stopButton();
            buffers();
            codecs();
            const double duration = s_.duration.load();
            // Pausing and seeking are offered only when a length is known; a stream that reports
            // none shows just its status.
            if (duration > 0.0) {
                ImGui::SameLine();
                if (ImGui::Button(s_.params.paused ? "Play" : "Pause")) s_.params.paused = !s_.params.paused;
                float at = shown(s_.playtime.load());
                if (MirnDragFloat("Play Time", &at, 0.005f, 0.0f, shown(duration), "%.2f s", ImGuiSliderFlags_AlwaysClamp)) s_.postSeek(at);
            }
            return;
        }
        MirnInputText("URL", settings_.file);
        startButton("Start");
        hwAcceleration();
        checkbox("Loop", &settings_.loop);
        autoStart("If checked, the source will auto start on project load.");
        seconds("Open Timeout", settings_.src_open_timeout_s);
        seconds("Buffer Time", settings_.decode_buffer_s);
    }

    void options() {
        if (!ImGui::TreeNode("Options")) return;
        if (ImGui::Button("Add Option Pair")) settings_.options.push_back(Config::FfmpegOption{"name", "value"});
        if (!settings_.options.empty()) {
            ImGui::SameLine();
            // Inside the check for a non-empty list because pop_back on an empty vector is
            // undefined. Adding and removing happen before the loop, so the rows drawn match the
            // new list.
            if (ImGui::Button("Remove Last")) settings_.options.pop_back();
        }
        // Computed on the first draw and then kept, so a later change of the GUI scale does not
        // alter it. With unscaled sizes it is (140 + 235) / 2 - 23 = 164.5.
        static const float width = (gui_scaled(140.0f) + gui_scaled(235.0f)) * 0.5f - 23.0f;
        for (size_t i = 0; i < settings_.options.size(); ++i) {
            Config::FfmpegOption& option = settings_.options[i];
            // The fields carry the same IDs in each row; the pushed index tells the rows apart, so
            // that typing reaches only one of them.
            ImGui::PushID(static_cast<int>(i));
            textField("##editableOptName", option.name, width);
            ImGui::SameLine();
            ImGui::TextColored(im_color(color_accent()), ":");
            ImGui::SameLine();
            textField("##editableOptValue", option.value, width);
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
    static void textField(const char* id, std::string& text, float width) {
        // ImGui edits a plain character buffer, so the string is copied in and written back only
        // after an edit. Text beyond 1023 bytes is shown cut, but stays whole in the settings as
        // long as it is not edited.
        char buffer[1024];
        std::snprintf(buffer, sizeof(buffer), "%s", text.c_str());
        ImGui::SetNextItemWidth(width);
        if (ImGui::InputText(id, buffer, sizeof(buffer))) text = buffer;
    }

    void playtimeMaster() {
        if (s_.owner == nullptr || s_.owner->entityRegister() == nullptr) return;
        const VideoCaptureFfmpeg* self = s_.owner;
        // The filter offers the same sources that update accepts as a master: other ffmpeg
        // captures, never this one.
        s_.owner->entityRegister()->drawVideoCaptureCombo(
            "Playtime Master", settings_.playtime_master, [self](VideoCaptureBase* c) {
                return c != self && dynamic_cast<const VideoCaptureFfmpeg*>(c) != nullptr;
            });
        tooltip_if_last_item_hovered("Sync playtime and PTS start offset to this other ffmpeg input");
    }

    VideoCaptureFfmpeg::Impl& s_;
    Config::PanoramaVideoStream& stream_;
    Config::PanoramaVideoStreamCaptureVideoFfmpeg& settings_;
};

}  // namespace

// The temporary panel lives until the end of this statement, so the references it holds to Impl
// and the stream cannot outlast the call.
void VideoCaptureFfmpeg::drawStreamGui(Config::PanoramaVideoStream& stream) { FfmpegPanel(*impl_, stream).draw(); }

}  // namespace Mirn
