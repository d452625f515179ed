// The local-capture source's controls in the stream's property panel: device, resolution, pixel
// format, frame rate and pin mode. It offers only what the device reported when the current graph
// was built and fills in every missing or stale choice itself, so a fresh stream runs after two
// rebuilds without input. Choices go into the stream's record and ask for a rebuild, which the
// source's update carries out (at most once per second). Render thread, GUI pass.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/dshow_common.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/video_capture_dshow_impl.h"

namespace Mirn {
namespace {

// Item labels of the resolution and rate combos: formatted per frame into the panel's own
// buffers (render thread only).
char g_itemLabel[64];

// The text goes through "%s" so that a percent sign in it is not read as a format.
void grey_text(const char* text) { ImGui::TextColored(im_color(color_grey()), "%s", text); }

// The label lives in a buffer shared with rate_item, so the returned pointer is good only until
// the next label is formatted; the combo must use each text before asking for another.
const char* resolution_item(void* data, int index) {
    const auto& list = *static_cast<const std::vector<DshowResolution>*>(data);
    const DshowResolution& r = list[static_cast<size_t>(index)];
    std::snprintf(g_itemLabel, sizeof(g_itemLabel), "%d x %d", r.width, r.height);
    return g_itemLabel;
}

const char* rate_item(void* data, int index) {
    const auto& list = *static_cast<const std::vector<DshowFrameRateRange>*>(data);
    const DshowFrameRateRange& r = list[static_cast<size_t>(index)];
    std::snprintf(g_itemLabel, sizeof(g_itemLabel), "%f - %f", r.minFps, r.maxFps);
    return g_itemLabel;
}

const char* format_item(void* data, int index) {
    const auto& list = *static_cast<const std::vector<DshowPixelFormat>*>(data);
    return subtype_guid_to_string(list[static_cast<size_t>(index)].subtype);
}

const char* mode_item(void*, int index) { return index == 0 ? "Capture" : "Preview"; }

// Made afresh for each draw and holding only references. What has to survive until the next frame
// therefore belongs in Impl or in the stream's record, not in a member here.
class DshowPanel {
public:
    DshowPanel(VideoCaptureDshow::Impl& impl, Config::PanoramaVideoStream& stream)
        : s_(impl), video_(stream.typeData.video), settings_(stream.typeData.video.capture.implData.dshow()) {}

    void draw() {
        devices();
        // There is no graph until the first rebuild, and so no capabilities to offer; only the
        // device list and Retry are shown until then.
        if (s_.graph) graphChoices();
        ImGui::Checkbox("Retry", &settings_.retry_until_connected);  // no rebuild: read by update
    }

private:
    // Only raises the flag. Calling it several times in one draw is harmless, because update turns
    // all requests into a single rebuild.
    void rebuild() { s_.rebuildRequested = true; }

    // Waiting for the configured device to come back (update rebuilds once it is listed).
    bool waiting() const {
        // Mirrors the condition under which update watches the device list; the two must agree, or
        // the panel would replace the very device update is waiting for.
        return !settings_.device_name.empty() && s_.graph && !s_.graph->running && settings_.retry_until_connected;
    }

    // Path and name are stored as a pair, since dshow_device_matches is given both.
    void selectDevice(const DshowDeviceInfo& device) {
        settings_.device_path = device.path;
        settings_.device_name = device.name;
        rebuild();
    }

    void devices() {
        DshowDeviceList& list = s_.engine->dshowDeviceList();
        const std::vector<DshowDeviceInfo> devices = list.devices();
        if (devices.empty()) {
            grey_text("No capture devices found");
        } else {
            int selected = -1;
            for (size_t i = 0; i < devices.size() && selected < 0; ++i) {
                if (dshow_device_matches(settings_.device_path, settings_.device_name, devices[i])) {
                    selected = static_cast<int>(i);
                }
            }
            // A missing device is replaced by the first one listed, except while waiting() holds:
            // then an unplugged camera keeps its place in the record although others are present.
            // With neither path nor name stored there is nothing to wait for, so the first device
            // is taken.
            if ((selected < 0 && !waiting()) || (settings_.device_path.empty() && settings_.device_name.empty())) {
                selected = 0;
                selectDevice(devices[0]);
            }
            std::vector<std::string> names;
            names.reserve(devices.size());
            for (const DshowDeviceInfo& d : devices) names.push_back(d.name);
            // `selected` may still be -1 here, when the awaited device is not listed, hence the
            // check before it is used as an index.
            if (MirnComboStrings("Device Name", &selected, names) && selected >= 0) {
                selectDevice(devices[static_cast<size_t>(selected)]);
                // The old size belongs to the previous device. Zero marks it as not chosen, and
                // formatChoices then takes the largest resolution on offer.
                video_.width = 0;
                video_.height = 0;
            }
        }
        if (ImGui::Button("Rescan Devices")) list.rescan(false);
        ImGui::SameLine();
        if (ImGui::Button("Rescan And Show All Devices")) list.rescan(true);
        tooltip_if_last_item_hovered("It is recommended to not use Direct Show for e.g. NDI and Decklink");
    }

    // The rate is replaced along with the format, because create accepts a capability only if both
    // its subtype and its intervals match, and the old intervals may not exist for the new format.
    void storeFormat(const DshowPixelFormat& format) {
        dshow_store_subtype(format.subtype, settings_.pixel_format);
        dshow_select_fastest_rate(settings_, format.rates);
        rebuild();
    }

    // An automatic pick asks for a rebuild only when it changed the stored rate: a format whose
    // ranges name no rate would otherwise reopen the device every second.
    void pickFastest(const std::vector<DshowFrameRateRange>& rates) {
        // The old values are kept for comparison because dshow_select_fastest_rate overwrites all
        // three. When no range has a positive default it stores zeros; the next draw stores the
        // same zeros again and asks for nothing.
        const float rate = settings_.capture_rate;
        const int64_t minInterval = settings_.min_interval;
        const int64_t maxInterval = settings_.max_interval;
        dshow_select_fastest_rate(settings_, rates);
        if (rate != settings_.capture_rate || minInterval != settings_.min_interval ||
            maxInterval != settings_.max_interval) {
            rebuild();
        }
    }

    void graphChoices() {
        formatChoices();
        int mode = settings_.mode == Config::DShowMode::preview ? 1 : 0;
        if (MirnCombo("Mode", &mode, mode_item, nullptr, 2)) {
            settings_.mode = mode == 1 ? Config::DShowMode::preview : Config::DShowMode::capture;
            rebuild();
        }
        tooltip_if_last_item_hovered("Certain sources do not work with Capture mode");
    }

    // Each choice narrows the next: the resolution decides which formats exist, and the format
    // which rates. A stale value is replaced before its combo is drawn, so the index handed to the
    // combo is in range.
    void formatChoices() {
        std::vector<DshowResolution>& resolutions = s_.graph->resolutions;
        if (resolutions.empty()) {
            grey_text("No supported resolution found");
            return;
        }
        int r = -1;
        for (size_t i = 0; i < resolutions.size(); ++i) {
            if (resolutions[i].width == video_.width && resolutions[i].height == video_.height) r = static_cast<int>(i);
        }
        // The list ascends by width, then height, so its last entry is the largest: of 640 x 480,
        // 1280 x 720 and 1280 x 960 it is the last.
        if (r < 0 || (video_.width == 0 && video_.height == 0)) {
            r = static_cast<int>(resolutions.size()) - 1;  // the largest
            video_.width = resolutions.back().width;
            video_.height = resolutions.back().height;
            rebuild();
        }
        if (MirnCombo("Resolution", &r, resolution_item, &resolutions, static_cast<int>(resolutions.size()))) {
            video_.width = resolutions[static_cast<size_t>(r)].width;
            video_.height = resolutions[static_cast<size_t>(r)].height;
            rebuild();
        }

        // Looked up after the resolution combo, so a resolution picked in this draw already shows
        // its own formats.
        std::vector<DshowPixelFormat>& formats = resolutions[static_cast<size_t>(r)].formats;
        if (formats.empty()) {
            grey_text("No supported pixel format found");
            return;
        }
        const Platform::Guid stored = dshow_subtype_guid(settings_.pixel_format);
        auto found = std::find_if(formats.begin(), formats.end(),
                                  [&](const DshowPixelFormat& f) { return f.subtype == stored; });
        // A stored format that this resolution lacks gives way to the first one the device listed
        // for it.
        if (found == formats.end()) {
            found = formats.begin();
            storeFormat(*found);
        }
        int f = static_cast<int>(found - formats.begin());
        // Called before the format combo, which places the rate controls above it. A format picked
        // below therefore shows its rates from the next draw on.
        rates(*found);
        if (MirnCombo("Pixel Format", &f, format_item, &formats, static_cast<int>(formats.size()))) {
            storeFormat(formats[static_cast<size_t>(f)]);
        }
    }

    void rates(DshowPixelFormat& format) {
        const bool h264 = format.subtype == Platform::fourcc_guid(Platform::make_fourcc('H', '2', '6', '4'));
        // Zero intervals normally mean that no rate was chosen yet. For H.264 they can be a real
        // entry, as create records 0 to 0 for blocks without intervals, so the search below
        // decides there.
        if (settings_.min_interval == 0 && settings_.max_interval == 0 && !h264) pickFastest(format.rates);
        std::vector<DshowFrameRateRange>& rates = format.rates;
        if (rates.empty()) return;
        auto found = std::find_if(rates.begin(), rates.end(), [&](const DshowFrameRateRange& range) {
            return range.minInterval == settings_.min_interval && range.maxInterval == settings_.max_interval;
        });
        if (found == rates.end()) {
            pickFastest(rates);
            // Searched again because the pick changed the stored intervals. It can still find
            // nothing when no range has a positive default; the index is then -1 and the combo
            // starts without a selection.
            found = std::find_if(rates.begin(), rates.end(), [&](const DshowFrameRateRange& range) {
                return range.minInterval == settings_.min_interval && range.maxInterval == settings_.max_interval;
            });
        }
        int i = found != rates.end() ? static_cast<int>(found - rates.begin()) : -1;
        if (MirnCombo("Capture Rate", &i, rate_item, &rates, static_cast<int>(rates.size())) && i >= 0) {
            const DshowFrameRateRange& chosen = rates[static_cast<size_t>(i)];
            // Choosing a range also resets the rate to that range's default, as the former rate
            // may lie outside it.
            settings_.capture_rate = chosen.defaultFps;
            settings_.min_interval = chosen.minInterval;
            settings_.max_interval = chosen.maxInterval;
            rebuild();
        }
        // Equal intervals leave a single possible rate, so a fixed range of 333333 to 333333 gets
        // no slider.
        if (i >= 0 && settings_.min_interval != settings_.max_interval) {
            const DshowFrameRateRange& range = rates[static_cast<size_t>(i)];
            // A drag reopens the device only once it has rested 0.4 s.
            if (MirnSliderFloat("Frame Rate", &settings_.capture_rate, range.minFps, range.maxFps, "%.3f",
                                ImGuiSliderFlags_AlwaysClamp)) {
                // The new rate is already in the record; only the rebuild is put off. Each change
                // restarts the timer, and update raises the request once it has run out.
                s_.changeTimer.reset();
                s_.changePending = true;
            }
        }
    }

    VideoCaptureDshow::Impl& s_;
    Config::PanoramaVideoStreamVideo& video_;
    Config::PanoramaVideoStreamCaptureVideoDshow& settings_;
};

}  // namespace

void VideoCaptureDshow::drawStreamGui(Config::PanoramaVideoStream& stream) { DshowPanel(*impl_, stream).draw(); }

}  // namespace Mirn
