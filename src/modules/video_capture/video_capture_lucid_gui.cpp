// The Lucid source's part of the stream panel: SDK state, device choice, size, pixel format and
// the camera settings written at the next start.
#include "modules/video_capture/video_capture_lucid.h"

#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture_lucid_impl.h"
#include "utils/str.h"

namespace Mirn {

namespace {

struct PixelFormatEntry {
    const char* name;
    VideoCaptureFormat format;
};
// The order here is the order of the combo rows, and the first entry doubles as the name shown
// when the stored format has no entry, for example raw.
constexpr PixelFormatEntry kPixelFormats[] = {
    {"Mono8", VideoCaptureFormat::mono8},
    {"RGB", VideoCaptureFormat::rgb},
    {"YCbCr422 (UYVY)", VideoCaptureFormat::uyvy},
    {"YCbCr411 (UYYVYY)", VideoCaptureFormat::uyyvyy},
};

// Read-only rows, used both while streaming and while idle; the value column is scaled with the
// GUI so that it stays clear of the captions at larger scales.
void device_rows(const LucidDeviceInfo& d) {
    const float column = gui_scaled(140.0f);
    ImGui::TextUnformatted("Model");
    MirnSameLineColumn(column);
    ImGui::TextUnformatted(d.model.c_str());
    ImGui::TextUnformatted("Serial");
    MirnSameLineColumn(column);
    ImGui::TextUnformatted(d.serial.c_str());
    ImGui::TextUnformatted("IP");
    MirnSameLineColumn(column);
    ImGui::TextUnformatted(d.ip.c_str());
}

std::string device_label(const LucidDeviceInfo& d) { return d.model + " (" + d.serial + ") [" + d.ip + "]"; }

}  // namespace

// Runs on the render thread and picks one of three layouts from two atomics: running without
// acquiring is connecting, acquiring is streaming, and neither is idle. Only the idle layout lets
// the user edit the device, size and camera settings, so they stay fixed from the panel while the
// capture thread is at work. Edits go straight into the stream's configuration.
void VideoCaptureLucid::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    auto& video = stream.typeData.video;
    auto& s = video.capture.implData.lucid();
    if (m.ac == nullptr || m.system == nullptr) {
        ImGui::TextColored(ImVec4(1, 0, 0, 1), "Lucid Arena SDK not found");
        tooltip_if_last_item_hovered("The Lucid Arena SDK could not be loaded.\nPlease install the Lucid Vision Labs Arena SDK.");
        return;
    }
    if (!m.statusMessage.empty()) ImGui::TextColored(im_color(color_orange()), "%s", m.statusMessage.c_str());
    ImGui::Checkbox("Auto Reconnect", &s.auto_connect);

    // Taken once, before the combo below can change the index. It covers both -1 (no device
    // chosen) and an index past the end of a shorter list.
    const bool validIndex = m.deviceIndex >= 0 && m.deviceIndex < static_cast<int32_t>(m.devices.size());
    if (m.running.load() && !m.acquiring.load()) {
        ImGui::TextColored(im_color(color_white()), "Connecting%s", loading_dots());
        if (ImGui::Button("Cancel")) {
            // Cleared before stopping, so that a cancel by the user does not leave an automatic
            // start pending.
            m.autoStart = false;
            stop();
        }
    } else if (m.acquiring.load()) {
        if (ImGui::Button("Stop")) {
            m.autoStart = false;
            stop();
        }
        if (validIndex) {
            ImGui::Separator();
            device_rows(m.devices[static_cast<size_t>(m.deviceIndex)]);
        }
    } else {
        // A typed IP address is enough without a listed device, but both dimensions must be
        // nonzero. With index -1, an empty address or a width of 0, the hint appears instead of
        // the button.
        if ((validIndex || !s.ip.empty()) && video.width != 0 && video.height != 0) {
            // Only posts a request; the start itself is not made in the middle of drawing the
            // panel.
            if (ImGui::Button("Start")) m.startRequested = true;
        } else {
            ImGui::TextColored(im_color(color_white()), "Choose a device and a resolution");
        }
        ImGui::Separator();
        if (ImGui::Button("Rescan Devices")) requestRescan(s.pixel_format);
        ImGui::Separator();

        const std::string shown = validIndex ? device_label(m.devices[static_cast<size_t>(m.deviceIndex)]) : "";
        if (ImGui::BeginCombo("Device", shown.c_str())) {
            for (size_t i = 0; i < m.devices.size(); ++i) {
                const LucidDeviceInfo& d = m.devices[i];
                // The row index keeps ImGui IDs distinct even if two devices produce the same
                // label.
                ImGui::PushID(static_cast<int>(i));
                const bool chosen = ImGui::Selectable(device_label(d).c_str(), static_cast<int32_t>(i) == m.deviceIndex);
                ImGui::PopID();
                if (chosen) {
                    m.deviceIndex = static_cast<int32_t>(i);
                    s.serial = d.serial;
                    s.ip = d.ip;
                    // The largest size wins over the current one: a device reporting 1024x768 now
                    // and 2048x1536 at most sets 2048x1536. If neither was probed, as for a device
                    // that does not open, the stream keeps its previous size.
                    if (d.maxWidth >= 1 && d.maxHeight >= 1) {
                        video.width = d.maxWidth;
                        video.height = d.maxHeight;
                    } else if (d.width > 0 && d.height > 0) {
                        video.width = d.width;
                        video.height = d.height;
                    }
                }
            }
            ImGui::EndCombo();
        }
        // Checked again instead of reusing validIndex, since a choice made in the combo this frame
        // may have just made the index valid.
        if (m.deviceIndex >= 0 && m.deviceIndex < static_cast<int32_t>(m.devices.size())) {
            device_rows(m.devices[static_cast<size_t>(m.deviceIndex)]);
            ImGui::Separator();
        }
        MirnInputText("IP", s.ip);
        MirnDragInt("Width", &video.width, 0.1f, 1, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
        MirnDragInt("Height", &video.height, 0.1f, 1, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);

        const PixelFormatEntry* current = &kPixelFormats[0];
        for (const PixelFormatEntry& e : kPixelFormats) {
            // A format without an entry leaves the first name showing, but the setting itself
            // changes only when a row is picked.
            if (e.format == s.pixel_format) current = &e;
        }
        if (ImGui::BeginCombo("Pixel Format", current->name)) {
            for (const PixelFormatEntry& e : kPixelFormats) {
                if (ImGui::Selectable(e.name, &e == current)) {
                    s.pixel_format = e.format;
                    // Device sizes are probed under a pixel format, so a new format needs a new
                    // list. The stream's width and height stay as they are until a device is
                    // chosen again.
                    requestRescan(e.format);
                }
            }
            ImGui::EndCombo();
        }
        ImGui::Checkbox("Auto Frame Rate", &s.use_auto_frame_rate);
        if (!s.use_auto_frame_rate) {
            MirnDragFloat("Frame Rate", &s.frame_rate, 0.1f, 0.1f, 1000.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
        }
        if (ImGui::TreeNode("Advanced##Lucid")) {
            MirnDragInt("Offset X", &s.offset_x, 0.1f, 0, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
            MirnDragInt("Offset Y", &s.offset_y, 0.1f, 0, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
            ImGui::Checkbox("Auto Exposure", &s.use_auto_exposure);
            // Gain is hidden along with exposure time; both keep their stored values while
            // automatic exposure is on.
            if (!s.use_auto_exposure) {
                MirnDragFloat("Exposure Time (us)", &s.exposure_time, 0.01f, 0.0f, 10000000.0f, "%.3f",
                              ImGuiSliderFlags_AlwaysClamp);
                MirnDragFloat("Gain", &s.gain, 0.001f, 0.0f, 100.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            }
            ImGui::Checkbox("Auto White Balance", &s.use_auto_white_balance);
            MirnDragInt("Buffer Count", &s.buffer_count, 0.01f, 1, 100, "%d", ImGuiSliderFlags_AlwaysClamp);
            ImGui::TreePop();
        }
    }
    ImGui::Separator();
}

}  // namespace Mirn
