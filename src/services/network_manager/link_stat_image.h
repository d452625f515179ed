#pragma once
// The link statistics image: how the packets of the last video frames of one link arrived. One
// row per frame, newest at row 0; x is the time since the frame's first packet. LLTP packets are
// coloured by how far into the frame they are (hue from yellow-green to red), other packets that
// arrived during the frame are white, a faint grid marks 10/50/100/500 ms, a red ramp in a row
// shows where the next newer frame began, and a light tick where the streamer's channel usage
// (its feedback) put the frame's end. Rows of a new wall-clock second are a little brighter.
//
// Pure CPU work on the render thread (the network manager uploads the result). Event times and
// frame numbers come from the network or a recording: positions are computed in double and a
// pixel that falls outside the image is left out rather than cast blindly.

#include <cstdint>
#include <optional>
#include <vector>

#include "services/network_manager/link_history.h"

namespace Mirn {

inline constexpr uint8_t kLinkStatBackground = 41;

struct LinkStatPicture {
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> rgb;   // rows x width x 3, row 0 first
    double oldestStart = 0.0;   // first packet time of the oldest frame shown
};

// Nothing when the log holds LLTP events of fewer than 3 different frames.
std::optional<LinkStatPicture> paint_link_stat_image(const PacketLog& log, const PodRingbuf<StreamerSample>& samples,
                                                     int32_t width, int32_t rows);

}  // namespace Mirn
