#pragma once
// Records for the end-to-end tests that show flat videos in mirn_ui: a solid-colour video
// composition as the picture and a 2D video that clones it; and the colours the window shows at
// chosen pixels.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "x11_close.h"

namespace Mirn::TestUtil {

// A video composition of 64 x 48 pixels cleared to `colour`.
inline Config::EntitySettings colour_composition(const char* name, Vec4 colour) {
    Config::EntitySettings e;
    e.id = name;
    e.type = Config::EntityType::video_composition;
    e.typeData.video_composition().composition_size_px = Vec2i{64, 48};
    e.typeData.video_composition().clear_color = colour;
    return e;
}

// A 2D video of one video stream (id 1) of the capture kind `kind`; `fill` sets up the capture.
template <class Fill>
Config::EntitySettings flat_video(const char* name, Config::PanoramaVideoStreamCaptureVideoType kind, Fill&& fill) {
    Config::EntitySettings e;
    e.id = name;
    e.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = kind;
    fill(stream.typeData.video.capture.implData);
    pv.streams.push_back(stream);
    return e;
}

// A 2D video whose one stream clones the composition's picture.
inline Config::EntitySettings flat_clone_of(const char* name, const Config::EntitySettings& composition) {
    return flat_video(name, Config::PanoramaVideoStreamCaptureVideoType::clone, [&](auto& capture) {
        capture.clone().clone_stream = composition.typeData.video_composition().capture_uuid.toString();
        capture.clone().use_texture = true;
    });
}

enum class Seen { red, green, blue, other };

// The clear colour an RGB pixel shows, with room for filtering at the edges.
inline Seen classify_pixel(const uint8_t* p) {
    if (p[0] > 180 && p[1] < 70 && p[2] < 70) return Seen::red;
    if (p[1] > 180 && p[0] < 70 && p[2] < 70) return Seen::green;
    if (p[2] > 180 && p[0] < 70 && p[1] < 70) return Seen::blue;
    return Seen::other;
}

struct ColourProbe {
    int32_t x, y;
    Seen want;
};

// Whether every probe (rows clamped into the image) shows its colour; `report` lists the size
// and what each probe showed.
inline bool probes_show(const WindowPixels& image, const std::vector<ColourProbe>& probes, std::string* report) {
    std::ostringstream out;
    out << image.width << " x " << image.height << ":";
    bool all = true;
    for (const ColourProbe& p : probes) {
        const uint8_t* px = image.at(p.x, std::clamp(p.y, 0, image.height - 1));
        out << " (" << p.x << ", " << p.y << ") " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
        all &= classify_pixel(px) == p.want;
    }
    *report = out.str();
    return all;
}

}  // namespace Mirn::TestUtil
