// The settings panel of a GigE capture: everything it shows is read each frame from the stream's
// settings, the capture's shared data and the discovery lists. Render thread. Camera texts reach
// ImGui only as %s arguments, never as format strings.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/genicam_feature_gui.h"
#include "modules/video_capture/stream_selector.h"
#include "scene/entity_register.h"
#include "modules/video_capture/video_capture_gig_e_impl.h"
#include "services/sources/device_discover.h"
#include "utils/str.h"

namespace Mirn {
namespace {

// One row of the pixel-format combo. A row's position in the table below is its index in the
// combo.
struct PixelLayout {
    const char* name;
    VideoCaptureFormat format;
};
// drawStreamGui fills the combo from this table in this order and turns the picked index back into
// a format with it. A format without a row here would show as the first one.
constexpr PixelLayout kPixelLayouts[] = {
    {"Raw (Bayer)", VideoCaptureFormat::raw},       {"Mono8", VideoCaptureFormat::mono8},
    {"Mono16", VideoCaptureFormat::mono16},         {"RGB", VideoCaptureFormat::rgb},
    {"BGR", VideoCaptureFormat::bgr},               {"RGBA", VideoCaptureFormat::rgba},
    {"BGRA", VideoCaptureFormat::bgra},             {"YCbCr422 (UYVY)", VideoCaptureFormat::uyvy},
    {"YCbCr411 (UYYVYY)", VideoCaptureFormat::uyyvyy},
};

// Stores a 64-bit value as two 32-bit halves, value_a the low one and value_b the high one. 1600
// gives 1600 and 0; -1 gives -1 and -1. The detour through uint64_t keeps the shift from dragging
// the sign along.
Config::GenicamIntegerConfig integer(const char* name, int64_t value) {
    Config::GenicamIntegerConfig c;
    c.name = name;
    c.value_a = static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
    c.value_b = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
    return c;
}
Config::GenicamEnumerationConfig enumeration(const char* name, int64_t value) {
    Config::GenicamEnumerationConfig c;
    c.name = name;
    c.value = value;
    return c;
}
Config::GenicamFloatConfig real(const char* name, float value, Config::GenicamSyncMethod sync) {
    Config::GenicamFloatConfig c;
    c.name = name;
    c.value = value;
    c.sync = sync;
    return c;
}

struct Template {
    const char* name;
    Config::GenicamSettings settings;
};

// Builds the whole list anew on each call, so a caller may move settings out of it without harming
// the next call. Fields a template does not assign keep the defaults of GenicamSettings.
std::vector<Template> templates() {
    using Sync = Config::GenicamSyncMethod;
    // The list has a fixed size and is filled by index, so another template needs a larger count
    // here as well as its own block.
    std::vector<Template> list(4);
    // This one sets no features at all, only the packet size, which equals kGigEDefaultPacketSize.
    list[0].name = "Empty";
    list[0].settings.stream_packet_size = 1400;
    Config::GenicamSettings& master = list[1].settings;
    list[1].name = "IDS Master";
    // Larger than the 1500 bytes of a standard Ethernet payload, so the path to the camera has to
    // carry jumbo frames for such packets to pass unfragmented.
    master.stream_packet_size = 8968;
    master.integer_configs = {integer("BrightnessAutoTarget", 45), integer("OffsetX", 160), integer("PWMDutyCycle", 50),
                              integer("Width", 1600)};
    master.enumeration_configs = {enumeration("BrightnessAutoExposureTimeLimitMode", 1), enumeration("ExposureAuto", 2),
                                  enumeration("GainAuto", 2), enumeration("LineMode", 1), enumeration("LineSelector", 1),
                                  enumeration("LineSource", 101), enumeration("PWMSelector", 0),
                                  enumeration("PWMTriggerSource", 1), enumeration("TriggerActivation", 0),
                                  enumeration("TriggerMode", 1), enumeration("TriggerSelector", 10),
                                  enumeration("TriggerSource", 5)};
    // Exposure and gain are polled from the device here, while the slave template below takes the
    // same two features from its master. The names must stay equal in both for the values to find
    // each other.
    master.float_configs = {real("ExposureTime", 10000.0f, Sync::poll_from_device),
                            real("Gain", 1.0f, Sync::poll_from_device), real("PWMFrequency", 40.0f, Sync::none)};
    Config::GenicamSettings& slave = list[2].settings;
    list[2].name = "IDS Slave";
    slave.stream_packet_size = 8968;
    slave.integer_configs = {integer("OffsetX", 160), integer("Width", 1600)};
    // ExposureAuto and GainAuto are 0 here and 2 in the master template: a slave's exposure and
    // gain come from the master's values.
    slave.enumeration_configs = {enumeration("ExposureAuto", 0), enumeration("GainAuto", 0),
                                 enumeration("GainSelector", 10), enumeration("TriggerActivation", 0),
                                 enumeration("TriggerMode", 1), enumeration("TriggerSelector", 10),
                                 enumeration("TriggerSource", 5)};
    slave.float_configs = {real("ExposureTime", 10000.0f, Sync::get_from_master), real("Gain", 1.0f, Sync::get_from_master)};
    Config::GenicamSettings& free = list[3].settings;
    list[3].name = "IDS Free Running";
    free.stream_packet_size = 8968;
    free.integer_configs = {integer("BrightnessAutoTarget", 45), integer("OffsetX", 160), integer("Width", 1600)};
    // TriggerMode is 0 here and 1 in the two templates above, and no other trigger feature is set.
    free.enumeration_configs = {enumeration("BrightnessAutoExposureTimeLimitMode", 1), enumeration("ExposureAuto", 2),
                                enumeration("GainAuto", 2), enumeration("TriggerMode", 0)};
    return list;
}

void orange(const char* text) { ImGui::TextColored(im_color(color_orange()), "%s", text); }

}  // namespace

// Compares names exactly, upper and lower case included, and leaves `out` untouched when none
// matches.
bool gig_e_settings_template(const char* name, Config::GenicamSettings* out) {
    for (Template& t : templates()) {
        if (std::strcmp(t.name, name) != 0) continue;
        *out = std::move(t.settings);
        return true;
    }
    return false;
}

// Collects the candidates first, then draws the combo from texts that run parallel to `items`, so
// that the picked index leads straight back to a capture id.
void draw_gig_e_settings_master(SceneManager& sceneManager, EntityRegister* entityRegister, const Uuid& self,
                                Config::PanoramaVideoStreamCaptureVideoGigE& s) {
    std::vector<StreamSelector::Item> items;
    // Without a register no candidate can be checked, so the combo stays empty and master_camera
    // keeps its value.
    if (entityRegister != nullptr) {
        for (StreamSelector::Item& item : StreamSelector::items(StreamSelector::scenesOf(sceneManager), false, false)) {
            // A capture must not be offered as its own master.
            if (item.captureId == self) continue;
            // The cast gives null both for an id the register does not know and for a capture of
            // another kind, so one test drops both.
            if (dynamic_cast<VideoCaptureGigE*>(entityRegister->findVideoCapture(item.captureId)) == nullptr) continue;
            items.push_back(std::move(item));
        }
    }
    std::vector<std::string> texts;
    // Stays -1 when master_camera matches no candidate, and the stored id is not cleared: the
    // selection comes back if that capture appears again.
    int selected = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        texts.push_back(items[i].display);
        if (items[i].captureId == s.master_camera) selected = static_cast<int>(i);
    }
    if (MirnComboStrings("Settings Master", &selected, texts) && selected >= 0 &&
        selected < static_cast<int>(items.size())) {
        s.master_camera = items[static_cast<size_t>(selected)].captureId;
    }
}

// Draws the panel and applies edits at once to the stream's settings. Edits that touch the
// connection also set `reconfigure`, and those the stream threads need go into the shared data
// under its lock. The order of the blocks is their order on screen.
void VideoCaptureGigE::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Impl& m = *impl_;
    auto& s = stream.typeData.video.capture.implData.gig_e();
    DeviceDiscover& discover = m.engine->deviceDiscover();
    discover.updateInterest(DeviceDiscover::Interest::GigE);

    std::vector<GigECameraInfo> cameras;
    int selected = -1;
    // The claimed camera goes in first, so index 0 is the right selection for it whatever
    // discovery returns after it.
    if (m.registration) {
        cameras.push_back(m.registration.camera());
        selected = 0;
    }
    for (GigECameraInfo& camera : discover.gigEDeviceList(true)) cameras.push_back(std::move(camera));
    // Shown only when a serial is set, no camera is claimed and discovery lists others. With an
    // empty list the message below takes its place.
    if (selected < 0 && !cameras.empty() && !s.serial.empty()) {
        orange(format_string("Selected camera (%s) not found", s.serial.c_str()).c_str());
    }
    if (cameras.empty()) {
        orange("No cameras found");
    } else {
        std::vector<std::string> names;
        for (const GigECameraInfo& camera : cameras) names.push_back(camera.displayName);
        // Nothing is selected while no camera is claimed, so the index has to be checked before it
        // is used on the list.
        if (MirnComboStrings("Camera", &selected, names) && selected >= 0) {
            s.serial = cameras[static_cast<size_t>(selected)].serial;
            m.reconfigure = true;
        }
    }

    // Falls back to the first row when the stored format is not in the table; the setting itself
    // changes only on a pick.
    int layout = 0;
    for (int i = 0; i < static_cast<int>(std::size(kPixelLayouts)); ++i) {
        if (kPixelLayouts[i].format == s.pixel_format) layout = i;
    }
    std::vector<std::string> layouts;
    for (const PixelLayout& l : kPixelLayouts) layouts.emplace_back(l.name);
    if (MirnComboStrings("Pixel Format", &layout, layouts) && layout >= 0) {
        s.pixel_format = kPixelLayouts[layout].format;
    }
    checkbox("Restart On Stall", &s.restart_on_stall);

    using State = GigECommandChannel::ChannelState;
    // Start and Stop appear only where the channel has control of the camera. In Configuring the
    // button follows streamEnabled, since a stopped stream stays in that state with control kept.
    // The switch has no default, so a new channel state needs its own case.
    switch (m.channel.state()) {
        case State::AccessDenied:
            ImGui::TextColored(im_color(color_orange()), "Resetting camera%s", loading_dots());
            break;
        case State::RequestingControl:
            ImGui::TextColored(im_color(color_white()), "Trying to get exclusive camera access%s", loading_dots());
            break;
        case State::Configuring:
            if (m.streamEnabled) {
                ImGui::TextColored(im_color(color_white()), "Exclusive camera access, trying to start stream%s",
                                   loading_dots());
                if (ImGui::Button("Stop")) setStreamEnabled(false);
            } else if (ImGui::Button("Start")) {
                setStreamEnabled(true);
            }
            break;
        case State::Streaming:
            if (ImGui::Button("Stop")) setStreamEnabled(false);
            break;
        case State::Idle: break;
    }

    if (m.registration && ImGui::TreeNode("Camera Info")) {
        const GigECameraInfo& c = m.registration.camera();
        label("Serial: %s", c.serial.c_str());
        label("Manufacturer: %s", c.manufacturer.c_str());
        label("Model: %s", c.model.c_str());
        label("Version: %s", c.deviceVersion.c_str());
        label("Camera Ip: %s", c.ip.c_str());
        label("Camera MAC Address: %s", c.mac.c_str());
        label("Adapter Ip: %s", c.adapterIp.c_str());
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("Network Settings")) {
        // The combo index is cast to the enumeration and back, so the two texts must stand in the
        // order of GigEAccessMode's values.
        int mode = static_cast<int>(s.access_mode);
        if (MirnComboStrings("Access Mode", &mode, {"Exclusive", "Monitor (Slave)"}) && mode >= 0) {
            s.access_mode = static_cast<Config::GigEAccessMode>(mode);
            m.reconfigure = true;
        }
        if (s.access_mode == Config::GigEAccessMode::monitor) {
            std::string ip;
            uint16_t port = 0;
            // The destination was set by the receiver that controls the camera, so it has to be
            // read from the camera first; until that succeeds the hint below is shown.
            if (m.channel.streamDestination(ip, port)) {
                label("Master Stream Destination: %s:%d", ip.c_str(), static_cast<int>(port));
            } else {
                orange("Reading stream config from camera...");
            }
            if (MirnInputText("Multicast Interface IP", s.multicast_interface)) {
                // A group joined through the former interface no longer fits the setting, so the
                // join counts as not done.
                m.monitorJoined = false;
                m.reconfigure = true;
            }
            tooltip_if_last_item_hovered(
                "Override the network interface used to join the multicast group. Leave empty to use the adapter IP (%s).",
                m.registration ? m.registration.camera().adapterIp.c_str() : "unknown");
        }
        auto& completion = s.frame_completion_settings;
        // The checkbox below is combined with |= rather than ||, which would skip drawing it in
        // any frame where this drag changed.
        bool changed = MirnDragPercent("Drop On Less Than", &completion.acceptable_issue_ratio, 0.0f, 1.0f, "%.01f %%");
        tooltip_if_last_item_hovered("%s", "If less than this amount of data has arrived when the first packet of a "
                                           "subsequent frame arrive, a frame will be dropped.");
        changed |= checkbox("Clear Buffers", &completion.clear_buffers_to_black);
        if (changed) {
            // The stream threads do not read the settings record; they see these values only
            // through this copy, made under the lock when one of them changes.
            auto shared = m.shared.completionSettings.lock();
            shared->acceptableIssueRatio = completion.acceptable_issue_ratio;
            shared->clearToBlack = completion.clear_buffers_to_black;
        }

        label("%s", "Stats:");
        {
            // The lock is held for the whole block, so plot, counters and the reset belong to one
            // state. `next` is ImGui's offset into the ring: the plot starts there and wraps
            // around.
            auto stats = m.shared.stats.lock();
            ImGui::PlotLines("Frame Fill Ratio", stats->fillRatios.data(), kGigEFillRatioHistory, stats->next, nullptr, 0.0f,
                             1.0f);
            double sum = 0.0;
            for (float ratio : stats->fillRatios) sum += ratio;
            const int32_t total = stats->issued + stats->dropped;
            // Shares are of issued plus dropped frames: with 90 issued, 10 dropped and 9
            // incomplete, the panel shows 9 % and 10 %. Before the first issued frame the result
            // is 0, which also avoids dividing by zero.
            const auto percent = [&](int32_t n) { return stats->issued < 1 ? 0.0 : 100.0 * n / total; };
            // Divides by the length of the whole ring, not by the number of frames received so
            // far.
            label("Average Fill Ratio: %.01f %%", 100.0 * sum / kGigEFillRatioHistory);
            label("Issued Frames: %d", stats->issued);
            label("Incomplete Frames: %d (%.01f %%)", stats->incomplete, percent(stats->incomplete));
            label("Dropped Frames: %d (%.01f %%)", stats->dropped, percent(stats->dropped));
            // Clears the three counters only; the fill ratios in the plot and their average stay.
            if (ImGui::Button("Reset Stats")) stats->issued = stats->incomplete = stats->dropped = 0;
        }
        if (ImGui::TreeNode("Frame Completion History")) {
            // Held while the list is drawn, as the blocks may not change under the iteration; the
            // Active flag is switched under the same lock.
            auto history = m.shared.framePacketCounts.lock();
            checkbox("Active", &history->active);
            label("%s", "id: packets, drops, multiples");
            // Runs from the back, so the block added last is on top.
            for (auto it = history->blocks.rbegin(); it != history->blocks.rend(); ++it) {
                // Each entry counts the arrivals of one packet: 0 is a lost packet, more than 1 a
                // repeated one. Counts of 1, 0, 2, 1 give 4 packets, 1 drop and 1 multiple.
                const auto drops = std::count(it->counts.begin(), it->counts.end(), 0);
                const auto multiples = std::count_if(it->counts.begin(), it->counts.end(), [](uint8_t c) { return c > 1; });
                label("%6hu: %9d, %9d, %9d", it->blockId, static_cast<int>(it->counts.size()), static_cast<int>(drops),
                      static_cast<int>(multiples));
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }

    // Read again, since the channel may have moved on after the switch above. Camera features are
    // offered only in the two states in which it has control.
    const State state = m.channel.state();
    if ((state == State::Configuring || state == State::Streaming) && ImGui::TreeNode("Camera Settings")) {
        if (ImGui::Button("Device Reset")) m.channel.resetDevice();
        const std::vector<Template> list = templates();
        std::vector<std::string> names;
        for (const Template& t : list) names.emplace_back(t.name);
        // Starts at -1 in every frame, so the combo works as a menu and does not show which
        // template was used last. A pick replaces the whole genicam_config, hand-made changes
        // included, but not master_camera, which lies outside it.
        int chosen = -1;
        if (MirnComboStrings("Template", &chosen, names) && chosen >= 0) {
            s.genicam_config = list[static_cast<size_t>(chosen)].settings;
            m.reconfigure = true;
        }
        if (m.engine != nullptr) draw_gig_e_settings_master(m.engine->sceneManager(), entityRegister(), captureId(), s);
        if (m.engine != nullptr) {
            // The dialog lives in Impl because it stays open over many frames, while this slot is
            // made anew for each.
            const genicam::XmlSaveSlot save{m.engine->widgetServices(), m.saveXmlDialog};
            m.channel.drawGui(s.genicam_config, &save);
        } else {
            m.channel.drawGui(s.genicam_config);
        }
        ImGui::TreePop();
    }
}

}  // namespace Mirn
