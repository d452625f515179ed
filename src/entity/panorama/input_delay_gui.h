#pragma once
// The delay editor of one video input: how many frames an input's image transfer holds back
// before showing them, with the transfer's buffering progress, the delay in seconds at the
// measured frame rate and a memory warning for long delays. Shared by the panorama video's
// input editor and the remote streamer's videos. Render thread, inside a Dear ImGui window.

#include <cstdint>

namespace Mirn {

class ImageTransferApi;

// Without a transfer only the greyed "Delay" text; otherwise a "Delay" tree node holding the
// frame count (0..20000, clamped) and the transfer's status.
void draw_input_delay_gui(int32_t& delayFrames, ImageTransferApi* transfer);

}  // namespace Mirn
