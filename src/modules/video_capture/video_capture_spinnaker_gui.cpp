// The Spinnaker source's settings panel: driver and version state, the device and resolution
// choice, start/stop, the camera's details and throughput, the advanced camera settings and the
// auto exposure's panel. Render thread.

#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture_spinnaker_impl.h"
#include "services/sources/device_discover.h"
#include "utils/str.h"

namespace Mirn {

namespace {
constexpr const char* kDocPage = "sources.md#vendor-cameras";
// Below this a SuperSpeed link is not really running at USB 3 rates.
constexpr int64_t kSuperSpeedMinimumThroughput = 481;

// Width and height are in pixels; the text is what the resolution list shows for the pair.
struct Resolution {
    int32_t width;
    int32_t height;
    const char* text;
};
// Entries are listed in this order. A size missing here can still be set through the custom
// resolution fields.
constexpr Resolution kResolutions[] = {
    {5472, 3648, "5472 x 3648"}, {3072, 2048, "3072 x 2048"}, {3072, 1620, "3072 x 1620"},
    {2560, 2048, "2560 x 2048"}, {2048, 1536, "2048 x 1536"}, {1920, 1200, "1920 x 1200"},
    {1920, 1080, "1920 x 1080"}, {1600, 1200, "1600 x 1200"}, {1024, 1024, "1024 x 1024"},
    {800, 600, "800 x 600"},     {640, 480, "640 x 480"},
};
constexpr int kResolutionCount = static_cast<int>(sizeof(kResolutions) / sizeof(kResolutions[0]));

struct PixelFormatItem {
    VideoCaptureFormat format;
    const char* text;
};
// The first entry doubles as the one shown when the stored format matches none of these, so its
// place matters.
constexpr PixelFormatItem kSpinnakerPixelFormats[] = {
    {VideoCaptureFormat::raw, "Raw"},   {VideoCaptureFormat::mono8, "Mono8"}, {VideoCaptureFormat::raw10, "Raw10"},
    {VideoCaptureFormat::uyvy, "UYVY"}, {VideoCaptureFormat::rgb, "RGB"},     {VideoCaptureFormat::bgr, "BGR"},
};
constexpr int kSpinnakerPixelFormatCount = static_cast<int>(std::size(kSpinnakerPixelFormats));

// Looks for an exact match of both sides and returns its place in the table, or -1 when the size
// is no preset. 1920 x 1080 gives 6; 1080 x 1920 gives -1.
int resolution_index(int32_t width, int32_t height) {
    for (int i = 0; i < kResolutionCount; ++i) {
        if (kResolutions[i].width == width && kResolutions[i].height == height) return i;
    }
    return -1;
}

void red(const char* text) { ImGui::TextColored(im_color(color_red()), "%s", text); }
void white(const char* text) { ImGui::TextColored(im_color(color_white()), "%s", text); }

// Values start at a fixed, scaled column, so that successive rows line up whatever the length of
// the name.
void info_row(const char* name, const char* value) {
    ImGui::TextUnformatted(name);
    ImGui::SameLine(gui_scaled(140));
    ImGui::TextUnformatted(value);
}

// Vendor, model, serial, link speed and, with a throughput, the measured link rate.
void camera_information(const SpinnakerCameraInfo& camera, int64_t throughput) {
    info_row("Vendor", camera.vendorName);
    info_row("Model", camera.modelName);
    info_row("Serial", camera.serialNumber);
    // A link speed of 0 counts as not reported and drops the whole row, label included.
    if (camera.linkSpeedMbps != 0) {
        char speed[48];
        std::snprintf(speed, sizeof(speed), "%d Mbps", static_cast<int>(camera.linkSpeedMbps));
        info_row("Reported LinkSpeed", speed);
        ImGui::SameLine();
        // The comparison is exact: 5000 gets the white label, while a camera reporting 480 gets
        // the red one.
        if (camera.linkSpeedMbps == kSuperSpeedMbps) {
            white("(SuperSpeed)");
        } else {
            red("(HighSpeed)");
        }
    }
    // A throughput of 0 means nothing has been measured; the device chooser passes 0 to leave this
    // part out.
    if (throughput != 0) {
        ImGui::Separator();
        char rate[48];
        std::snprintf(rate, sizeof(rate), "%lld Mbps", static_cast<long long>(throughput));
        info_row("Throughput", rate);
        // The camera may report 5000 and still deliver less over its actual link: a measured 480
        // brings up the warning, 481 does not.
        if (camera.linkSpeedMbps == kSuperSpeedMbps && throughput < kSuperSpeedMinimumThroughput) {
            ImGui::SameLine();
            red("Probably not SuperSpeed!");
        }
    }
    ImGui::Separator();
}
}  // namespace

// Works as a chain of early returns: no wrapper, wrong wrapper version, connecting, then
// delivering with a known camera. The device and camera settings further down are reached only
// when none of these applies. Edits go straight into the stream's settings, while starting is left
// as a request in the shared state.
void VideoCaptureSpinnaker::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    Config::PanoramaVideoStreamVideo& video = stream.typeData.video;
    auto& s = video.capture.implData.spinnaker();
    const WidgetServices& services = m.engine->widgetServices();
    if (m.interface == nullptr) {
        red("Driver not found");
        tooltip_if_last_item_hovered("A specific version of the Spinnaker SDK is required.\nPlease contact Tivrek to "
                                     "get the correct driver installer version.");
        return;
    }
    // Without a device discovery the camera list stays as it was and the rescan buttons do
    // nothing.
    DeviceDiscover* discover = m.engine->deviceDiscover() ? &m.engine->deviceDiscover() : nullptr;
    if (discover != nullptr) m.cameras = discover->spinnakerCameraList();
    if (m.interface->versionMismatch) {
        red(m.interface->versionMessage.c_str());
        return;
    }
    ImGui::Checkbox("Try to Reconnect", &s.auto_connect);
    // Each flag is read once, because the capture thread can change it while the panel is being
    // drawn; the branches below then agree with one another.
    const bool isRunning = m.running.load();
    const bool isAcquiring = m.acquiring.load();
    // The capture thread has been started but the camera does not deliver yet. Returning here
    // keeps the settings and the Start button out of reach meanwhile.
    if (isRunning && !isAcquiring) {
        ImGui::TextColored(im_color(color_white()), "Connecting%s", loading_dots());
        return;
    }
    if (isAcquiring && m.selection) {
        if (ImGui::Button("Stop")) {
            // Auto-start goes off before the stop; left on, it could bring the camera back right
            // after the user stopped it.
            m.autoStart = false;
            stop();
        }
        camera_information(*m.selection, m.throughput.load());
        m.exposureAlgo.drawGui(video.exposure_algo);
        ImGui::Separator();
        return;
    }

    // The selection tested here is the one left by the previous frame, since it is worked out
    // again further down. A side of 0 means that no size has been chosen, so Start is not offered.
    if (m.selection && video.width != 0 && video.height != 0) {
        if (ImGui::Button("Start")) m.startRequested = true;
    } else {
        white("Choose a device and a resolution");
    }
    ImGui::Separator();
    if (ImGui::Button("Rescan Devices") && discover != nullptr) {
        discover->updateInterest(DeviceDiscover::Interest::Spinnaker);
    }
    ImGui::SameLine();
    if (ImGui::Button("Rescan Devices and Interfaces") && discover != nullptr) {
        discover->updateInterest(DeviceDiscover::Interest::SpinnakerInterfaces);
    }
    ImGui::Separator();

    // The selection is rebuilt each frame from the saved serial, not from a list position, because
    // the list can change between frames. A camera that is no longer listed leaves it empty, and
    // Start disappears on the next frame.
    m.selection.reset();
    int current = -1;
    for (size_t i = 0; i < m.cameras.size(); ++i) {
        if (s.uuid == m.cameras[i].serialNumber) {
            m.selection = m.cameras[i];
            current = static_cast<int>(i);
        }
    }
    if (ImGui::BeginCombo("Device", current >= 0 ? m.cameras[current].modelName : "")) {
        for (size_t i = 0; i < m.cameras.size(); ++i) {
            // ImGui derives an item's id from its label, so two cameras of the same model would
            // clash; the list index keeps them apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(m.cameras[i].modelName, static_cast<int>(i) == current)) {
                const SpinnakerCameraInfo& chosen = m.cameras[i];
                m.selection = chosen;
                // The serial is what persists: next frame's search uses it to find this camera
                // again.
                s.uuid = chosen.serialNumber;
                // A reported sensor size becomes the capture size. If either side is 0 the size is
                // unknown, and the earlier choice stays.
                if (chosen.sensorWidth != 0 && chosen.sensorHeight != 0) {
                    video.width = chosen.sensorWidth;
                    video.height = chosen.sensorHeight;
                    // A sensor of 4096 x 3000, for example, is no preset and would leave the
                    // resolution list blank, so the custom fields are switched on. A sensor that
                    // does match a preset leaves the switch as it was.
                    if (resolution_index(video.width, video.height) < 0) s.use_manual_resolution = true;
                }
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (m.selection) camera_information(*m.selection, 0);

    ImGui::Checkbox("Custom Resolution", &s.use_manual_resolution);
    if (s.use_manual_resolution) {
        // The clamp flag applies the range to typed values too, so an edit cannot bring a side
        // back to 0, which would hide Start.
        MirnDragInt("Width", &video.width, 0.1f, 1, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
        MirnDragInt("Height", &video.height, 0.1f, 1, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
    } else {
        // A size outside the table shows an empty label and is kept until the user picks a preset.
        const int index = resolution_index(video.width, video.height);
        if (ImGui::BeginCombo("Resolution", index >= 0 ? kResolutions[index].text : "")) {
            for (int i = 0; i < kResolutionCount; ++i) {
                if (ImGui::Selectable(kResolutions[i].text, i == index)) {
                    video.width = kResolutions[i].width;
                    video.height = kResolutions[i].height;
                }
            }
            ImGui::EndCombo();
        }
    }
    // A stored format that is not in the table is displayed as "Raw", but the setting itself
    // changes only when an entry is picked.
    int format = 0;
    for (int i = 0; i < kSpinnakerPixelFormatCount; ++i) {
        if (kSpinnakerPixelFormats[i].format == s.pixel_format) format = i;
    }
    if (ImGui::BeginCombo("Pixel Format", kSpinnakerPixelFormats[format].text)) {
        for (int i = 0; i < kSpinnakerPixelFormatCount; ++i) {
            if (ImGui::Selectable(kSpinnakerPixelFormats[i].text, i == format)) s.pixel_format = kSpinnakerPixelFormats[i].format;
        }
        ImGui::EndCombo();
    }
    ImGui::Checkbox("Auto Frame Rate", &s.use_auto_frame_rate);
    if (!s.use_auto_frame_rate) MirnDragFloat("Frame Rate", &video.fps, 0.01f, 0.0f, 1000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);

    // ImGui does not display what follows ## but includes it in the id, which keeps this node
    // distinct from others labelled "Advanced".
    if (ImGui::TreeNode("Advanced##Spinnaker")) {
        ImGui::Checkbox("Center Image", &s.center_image);
        if (!s.center_image) {
            MirnDragInt("Offset X", &s.offset_x, 0.1f, 0, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
            MirnDragInt("Offset Y", &s.offset_y, 0.1f, 0, 10000, "%d", ImGuiSliderFlags_AlwaysClamp);
        }
        // The widget edits two values side by side, so the settings go through a temporary pair
        // and are written back only when it reports a change.
        int binning[2] = {s.binning_x, s.binning_y};
        if (MirnDragInt2("Binning", binning, 0.1f, 1, 100, "%d", ImGuiSliderFlags_AlwaysClamp)) {
            s.binning_x = binning[0];
            s.binning_y = binning[1];
        }
        MirnHelpMarker(services, kDocPage, "Combine pixels horizontally or vertically");
        ImGui::Checkbox("Auto Exposure", &s.use_auto_exposure);
        if (s.use_auto_exposure) {
            // The tooltip refers to the last item drawn, so it has to come before the node's
            // contents; the open state is kept for that reason.
            const bool open = ImGui::TreeNode("Auto Exposure Limits");
            tooltip_if_last_item_hovered("Set lower and upper auto exposure limits in microseconds");
            if (open) {
                ImGui::Checkbox("Enable", &s.set_auto_exposure_time_limits);
                MirnHelpMarker(services, kDocPage,
                               "For some cameras this need to be enable for them to reach their highest framerate.");
                if (s.set_auto_exposure_time_limits) {
                    // For an ImGui drag, a minimum equal to the maximum means no range, so both
                    // limits can be set freely.
                    MirnDragFloat("Lower", &s.auto_exposure_time_lower_limit, 0.1f, 0.0f, 0.0f, "%.1f us");
                    MirnDragFloat("Upper", &s.auto_exposure_time_upper_limit, 0.1f, 0.0f, 0.0f, "%.1f us");
                } else {
                    // With the limits switched off, their values stay visible as plain text and
                    // are kept for when they are switched on again.
                    ImGui::Text("Lower");
                    ImGui::SameLine(gui_scaled(140));
                    ImGui::Text("%.1f us", s.auto_exposure_time_lower_limit);
                    ImGui::Text("Upper");
                    ImGui::SameLine(gui_scaled(140));
                    ImGui::Text("%.1f us", s.auto_exposure_time_upper_limit);
                }
                // ImGui wants a pop only for a node that was open, hence its place inside the
                // branch.
                ImGui::TreePop();
            }
        } else {
            // Fixed exposure and gain are offered only with auto exposure off.
            MirnDragFloat("Exposure Time", &s.exposure_time, 0.01f, 0.0f, 10000000.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("Gain", &s.gain, 0.001f, 0.0f, 100.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        }
        ImGui::Checkbox("Auto WB", &s.use_auto_white_balance);
        tooltip_if_last_item_hovered("Automatically perform white balancing.");
        if (!s.use_auto_white_balance) {
            MirnDragFloat("Red Balance", &s.red_balance, 0.01f, 0.0f, 3.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
            MirnDragFloat("Blue Balance", &s.blue_balance, 0.01f, 0.0f, 3.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);
        }
        MirnDragInt("Buffer Count", &s.buffer_count, 0.01f, 0, 50, "%d", ImGuiSliderFlags_AlwaysClamp);
        MirnHelpMarker(services, kDocPage,
                       "Number of frames the camera is allowed to buffer. This will not affect latency as the "
                       "software will always consume frames as fast as possible.");
        ImGui::Checkbox("Reset on Startup", &s.reset_camera_on_startup);
        MirnHelpMarker(services, kDocPage, "Reset the camera at startup of capture. See docs for more information");
        if (m.selection) {
            ImGui::Separator();
            if (ImGui::Button("Reset Camera")) {
                // The rescan is requested after the reset, so that the list is refreshed once the
                // camera has been told to restart.
                resetCamera();
                if (discover != nullptr) discover->updateInterest(DeviceDiscover::Interest::Spinnaker);
            }
            tooltip_if_last_item_hovered(
                "Reset the camera if it is misbehaving in some way. Please wait while the camera is restarting");
            ImGui::Separator();
        }
        ImGui::TreePop();
    }
    ImGui::Separator();
}

}  // namespace Mirn
