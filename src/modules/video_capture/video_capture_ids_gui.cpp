// The uEye source's part of the stream panel: camera choice from the IDS device list and, while
// the camera captures, its parameters (edited in a copy of the shared block and stored back).
#include <string>
#include <vector>

#include "entity/entity_mixins.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture_ids_impl.h"
#include "services/sources/ids_device_list.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Draws the label in white and moves on to a fixed, scaled column, so the widget the caller draws
// next lands beside it. The text goes through "%s" so that a percent sign in it is never read as a
// format.
void value_label(const char* text) {
    ImGui::TextColored(im_color(color_white()), "%s", text);
    MirnSameLineColumn(gui_scaled(140.0f));
}

}  // namespace

// Edits go to two places: `s` is the stream's settings, while `p` below is a copy of the block
// shared with the capture thread. The camera choice comes first because it can replace the whole
// implementation object.
void VideoCaptureIds::drawStreamGui(Config::PanoramaVideoStream& stream) {
    auto& video = stream.typeData.video;
    auto& s = video.capture.implData.ids();
    if (ids_ == nullptr) {
        ImGui::TextColored(im_color(color_orange()), "No IDS driver installed");
        return;
    }
    std::vector<IdsDevice> devices;
    if (deviceList_ != nullptr && *deviceList_) {  // an engine without the list has an empty one
        deviceList_->start();
        // This vector belongs to the current draw, so the placeholder added below never reaches
        // the engine's list.
        devices = deviceList_->devices();
    }
    // Taken before the placeholder is added; afterwards the vector is never empty and the "No IDS
    // cameras found" branch could not be reached.
    const bool anyCamera = !devices.empty();
    int32_t selected = -1;
    for (size_t i = 0; i < devices.size() && selected < 0; ++i) {
        if (devices[i].serialNumber == s.serial) selected = static_cast<int32_t>(i);
    }
    const bool found = selected >= 0;
    // The placeholder gives the combo something to show when the configured serial is not in the
    // list. With two cameras and no match it becomes entry 2 and `selected` is 2. An empty serial
    // gives no warning, as no camera was asked for.
    if (!found) {
        IdsDevice none;
        none.serialNumber = "No Input Selected";
        devices.push_back(none);
        selected = static_cast<int32_t>(devices.size()) - 1;
        if (!s.serial.empty()) ImGui::TextColored(im_color(color_orange()), "Camera not found: \"%s\"", s.serial.c_str());
    }
    if (anyCamera) {
        if (ImGui::BeginCombo("Device", devices[static_cast<size_t>(selected)].serialNumber.c_str())) {
            int32_t picked = -1;
            for (size_t i = 0; i < devices.size(); ++i) {
                // The index as ID keeps entries apart even if two serial texts are equal.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(devices[i].serialNumber.c_str(), static_cast<int32_t>(i) == selected)) {
                    picked = static_cast<int32_t>(i);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
            // Picking the entry already shown, the placeholder included, changes nothing and so
            // does not restart the camera.
            if (picked >= 0 && picked != selected) {
                s.serial = devices[static_cast<size_t>(picked)].serialNumber;
                // Larger than any sensor: the camera's set-up adopts its full size.
                video.width = 90000;
                video.height = 90000;
                // 640x480 is only a provisional transfer size; init compares the 90000 in the
                // settings with the sensor and requests the real size. The return matters because
                // restart has replaced the implementation object, so the rest of the panel waits
                // for the next draw.
                restart(stream, 640, 480);
                return;
            }
        }
    } else {
        ImGui::TextColored(im_color(color_orange()), "No IDS cameras found");
    }

    Impl& m = *impl_;
    // init sets this flag last, so the frame time limits, which are plain doubles, are complete
    // once it reads true.
    if (m.capturing.load()) {
        // Several streams can show the same labels, so the object's address keeps their widgets
        // apart.
        ImGui::PushID(this);
        IdsParameters p = m.parameters.load();
        value_label("Framerate");
        // A shortest frame time of 0.02 s gives 50 frames per second and a plot that ends at 60.
        // Zero means the range could not be read.
        const float fastest = m.minFrameTime > 0.0 ? static_cast<float>(1.0 / m.minFrameTime) : 0.0f;
        ImGui::PlotLines("##framerate", m.frameRateHistory.data(), kIdsFrameRateHistory, 0, nullptr, 0.0f,
                         1.2f * fastest, ImVec2(gui_scaled(235.0f), 0.0f));
        value_label("Exposure AOI");
        ImGui::Text("x %d y %d w %d h %d", p.regionX, p.regionY, p.regionWidth, p.regionHeight);
        // A source that follows another camera gets no sliders for rate, exposure, gain or white
        // balance; the other branch shows its values as text.
        if (s.slave_to == -1) {
            const float slowest = m.maxFrameTime > 0.0 ? static_cast<float>(1.0 / m.maxFrameTime) : 0.0f;
            // The rate goes into the settings and the shared block, as applyTriggerMode reads
            // both. AlwaysClamp also holds typed values within the camera's range.
            if (MirnSliderFloat("Capture rate", &s.capture_rate, slowest, fastest, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
                p.captureRate = s.capture_rate;
            }
            ImGui::Checkbox("Auto Exposure", &p.autoExposure);
            if (p.autoExposure) {
                value_label("Exposure");
                ImGui::Text("%.2f", static_cast<double>(p.exposure));
            } else {
                // An exposure may last at most one frame period, in milliseconds: 25 frames per
                // second allow 1000 / 25 = 40. A rate of 0 falls back to 1000 instead of dividing
                // by zero.
                const float longest = s.capture_rate > 0.0f ? 1000.0f / s.capture_rate : 1000.0f;
                MirnSliderFloat("Exposure Time", &p.exposure, 0.01f, longest, "%.3f");
            }
            ImGui::Checkbox("Auto Gain", &p.autoGain);
            if (p.autoGain) {
                value_label("Gain");
                ImGui::Text("%d", p.gain);
            } else {
                MirnSliderInt("Gain", &p.gain, 0, 100, "%d");
            }
            // Auto exposure and auto gain share these three values, and updateParameters sends
            // them under the same condition.
            if (p.autoExposure || p.autoGain) {
                MirnSliderInt("Reference", &p.brightnessReference, 0, 255, "%d");
                MirnSliderInt("Auto Speed", &p.autoSpeed, 0, 100, "%d");
                MirnSliderInt("Auto Hysteresis", &p.autoHysteresis, 0, 10, "%d");
            }
            if (ImGui::BeginCombo("White Balance", ids_white_balance_mode(p.wbMode).name)) {
                for (int32_t i = 0; i < kIdsWhiteBalanceModeCount; ++i) {
                    if (ImGui::Selectable(ids_white_balance_mode(i).name, i == p.wbMode)) p.wbMode = i;
                }
                ImGui::EndCombo();
            }
            if (ids_white_balance_mode(p.wbMode).usesTemperature) {
                MirnSliderInt("Color Temp", &p.wbTemp, m.colorTemperatureMin.load(), m.colorTemperatureMax.load(), "%d");
            }
        } else {
            value_label("Exposure");
            ImGui::Text("%.2f", static_cast<double>(p.exposure));
            value_label("Gain");
            ImGui::Text("%d", p.gain);
            value_label("Gamma");
            ImGui::Text("%.2f", p.gamma / 100.0);
        }
        if (ImGui::BeginCombo("Trigger Mode", ids_trigger_mode(p.triggerMode).name)) {
            for (int32_t i = 0; i < kIdsTriggerModeCount; ++i) {
                if (ImGui::Selectable(ids_trigger_mode(i).name, i == p.triggerMode)) p.triggerMode = i;
            }
            ImGui::EndCombo();
        }
        std::vector<int32_t> masters;
        if (owner_ != nullptr) {
            for (VideoCaptureBase* c : owner_->getVideoCaptures()) {
                if (c != this && dynamic_cast<VideoCaptureIds*>(c) != nullptr) masters.push_back(c->streamId());
            }
        }
        // A stored master that is no longer among the entity's uEye captures falls back to none:
        // with streams 3 and 5 available, a stored 4 becomes -1.
        bool known = false;
        for (int32_t id : masters) known = known || id == s.slave_to;
        if (!known) s.slave_to = -1;
        const std::string shown = s.slave_to == -1 ? "None" : std::to_string(s.slave_to);
        if (ImGui::BeginCombo("Slave to", shown.c_str())) {
            if (ImGui::Selectable("None", s.slave_to == -1)) s.slave_to = -1;
            for (int32_t id : masters) {
                if (ImGui::Selectable(std::to_string(id).c_str(), id == s.slave_to)) s.slave_to = id;
            }
            ImGui::EndCombo();
        }
        // Until this store the edits exist only in the local copy, so the capture thread never
        // sees a half-edited block.
        m.parameters.store(p);
        ImGui::PopID();
    } else if (found) {
        ImGui::TextColored(im_color(color_white()), "Initing%s", loading_dots());
        // Set only after the camera has been held for more than 3 s, so a short wait shows just
        // the "Initing" text.
        if (m.cameraInUse.load()) {
            ImGui::TextColored(im_color(color_orange()), "Camera is already in use,");
            ImGui::TextColored(im_color(color_orange()), "mabye another application is using the camera");
        }
        // reinit destroys the object `m` refers to, so nothing after this call may use `m`.
        if (ImGui::Button("Re-init")) reinit(stream);
    }
}

}  // namespace Mirn
