#pragma once
// The "Packets in last frame" strip of the streamer feedback panel: one cell per packet of the
// newest received frame, left to right in arrival order, coloured by the interface the packet
// came through (grey when unknown), with a marker in its lower right quarter where the
// depayloader flagged the packet. The cells are worked out apart from the drawing, so that their
// places and colours can be checked without a GUI (any thread); the drawing is render-thread
// work inside a Dear ImGui window.

#include <cstdint>
#include <vector>

#include "utils/receive_stats_utils.h"

namespace Mirn {

inline constexpr float kPacketStripWidth = 354.0f;   // pixels
inline constexpr float kPacketStripHeight = 26.0f;   // pixels
inline constexpr uint32_t kPacketStripMarker = 0xFF7D0991u;   // RGB (145, 9, 125), packed as the GUI packs
inline constexpr uint32_t kPacketStripOutline = 0xFF4C4C4Cu;  // grey of value 0.3

struct PacketStripCell {
    float x0 = 0.0f, x1 = 0.0f;  // from the strip's left edge; each cell is the strip's full height
    uint32_t fill = 0;            // packed 0xAABBGGRR, as the GUI's draw lists take colours
    bool marked = false;          // the depayloader's flag: the lower right quarter in the marker colour
};

// The cells of the frame's packets (none for a frame without packets).
std::vector<PacketStripCell> packet_strip_cells(const LinkFrameStats& frame);

// "Packets in last frame N" and, with packets, the strip under it (an invisible button "Packet
// Viz" of 354 x 26 pixels with the cells drawn over it, each outlined). Inside a Dear ImGui
// window; render thread.
void draw_packet_strip(const LinkFrameStats& frame);

// A colour of alpha 1 packed into 8-bit channels, each channel x 255 clamped at 255.
uint32_t pack_strip_colour(float r, float g, float b);

}  // namespace Mirn
