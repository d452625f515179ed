#pragma once
// Mirn::StreamStatusCards: a video entity's cards for the streams whose source has no picture
// and says why (SourceStatus): "Connecting…" while it opens, "Cannot Open" with the reason when
// it failed. The card takes the stream's place among the pictures the renderer is given, so
// every renderer (2D video, cube, equirectangular) shows it where the picture would be. A
// source whose transfer has uploaded a picture keeps it: when it freezes or stops after that, the
// drop detector's "No Signal" card is what the renderer gets.
//
// Render thread only (the cards are textures).

#include <cstdint>
#include <unordered_map>

#include "entity/panorama/stream_picture.h"
#include "graphics/detector/status_card.h"

namespace Mirn {

class ImDrawContext;

class StreamStatusCards {
public:
    // Replaces (or adds) the picture of each capture whose status asks for a card. `context`:
    // what the cards' texts are built on (none: plain black cards).
    void apply(ImDrawContext* context, const VideoCaptureList& captures, StreamPictures& pictures);
    // How many cards are shown now (for the tests).
    size_t shown() const { return cards_.size(); }

private:
    std::unordered_map<int32_t, StatusCard> cards_;  // by stream id
};

}  // namespace Mirn
