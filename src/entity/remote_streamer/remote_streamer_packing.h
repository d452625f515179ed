#pragma once
// Automatic video packing, the operator's half: how large the streamer's packed frame should be
// and which share of it each packed video gets, from how much of the operator's screen each video
// covers. The entity sends the result to its streamer every frame (remote_streamer_packing.cpp);
// the streamer's auto packer reads it. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <vector>

#include "math/vec.h"

namespace Mirn {

// The screen counts as at least 128 x 92 pixels.
inline constexpr Vec2i kAutoPackingMinScreen{128, 92};
// While the calibration panel wants full videos, the streamer packs for a 4K frame.
inline constexpr Vec2i kAutoPackingCalibrationTarget{3840, 2160};

struct AutoPackingPlan {
    Vec2i target;                 // the packed frame's size to ask for
    std::vector<float> fractions;  // per video: its share of the target's area, 0 ... 1
};

// `occupations`: per packed video, the share of the screen it covers (0 ... 1). When the videos
// together cover more than the screen, the target grows to a square holding all of them.
AutoPackingPlan plan_auto_packing(Vec2i window, const std::vector<float>& occupations, bool calibrating);

// "AUTO_PACKER_VIDEO_MESSAGE": the visible part of the video (minimum x, maximum x, minimum y,
// maximum y in 1/65535 of its size) and its share (rounded up to 1/65535), little-endian.
std::array<uint8_t, 12> auto_packer_video_message(const std::array<int32_t, 4>& viewport, float fraction,
                                                  uint8_t videoId);

}  // namespace Mirn
