/*
 * Divides the work into a calculation and a drawing step. packet_strip_cells turns the interface
 * positions and flags of a frame into offsets from the strip's left edge and packed colours;
 * draw_packet_strip adds the cursor's screen position and paints them.
 */
#include "entity/remote_streamer/packet_strip.h"

#include <imgui.h>

#include <algorithm>

#include "math/color.h"

namespace Mirn {

uint32_t pack_strip_colour(float r, float g, float b) {
    // Clamped before the cast, since converting a negative or too large float to an unsigned
    // integer is undefined. Fractions are cut off: 0.5 gives 127.
    auto channel = [](float c) { return static_cast<uint32_t>(std::clamp(c * 255.0f, 0.0f, 255.0f)); };
    return 0xFF000000u | (channel(b) << 16) | (channel(g) << 8) | channel(r);
}

std::vector<PacketStripCell> packet_strip_cells(const LinkFrameStats& frame) {
    std::vector<PacketStripCell> cells;
    const size_t n = frame.packetInterfaces.size();
    cells.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        PacketStripCell cell;
        // Both edges are computed from the index, so neighbours meet without gaps or summed
        // rounding. Three packets give 0 to 118, 118 to 236 and 236 to 354.
        cell.x0 = kPacketStripWidth * static_cast<float>(k) / static_cast<float>(n);
        cell.x1 = kPacketStripWidth * static_cast<float>(k + 1) / static_cast<float>(n);
        const int32_t face = frame.packetInterfaces[k];
        // Interfaces take the hues of their positions (as their labels take their ids' hues).
        const Vec4 colour = face == -1 ? color_from_hsv(0.0f, 0.0f, 0.2f) : color_from_hsv(0.1f * static_cast<float>(face), 1.0f, 0.8f);
        cell.fill = pack_strip_colour(colour.x, colour.y, colour.z);
        // The flags may be fewer than the packets; a packet without a flag is unmarked.
        cell.marked = k < frame.packetFlags.size() && frame.packetFlags[k];
        cells.push_back(cell);
    }
    return cells;
}

void draw_packet_strip(const LinkFrameStats& frame) {
    const std::vector<PacketStripCell> cells = packet_strip_cells(frame);
    ImGui::Text("Packets in last frame %d", static_cast<int>(cells.size()));
    if (cells.empty()) return;
    // Read before the button, which moves the cursor. The button reserves the space in the layout,
    // as draw list shapes take none.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("Packet Viz", ImVec2(kPacketStripWidth, kPacketStripHeight));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float y0 = origin.y;
    const float y1 = origin.y + kPacketStripHeight;
    for (const PacketStripCell& cell : cells) {
        const ImVec2 from(origin.x + cell.x0, y0);
        const ImVec2 to(origin.x + cell.x1, y1);
        draw->AddRectFilled(from, to, cell.fill);
        if (cell.marked) draw->AddRectFilled(ImVec2((from.x + to.x) * 0.5f, (y0 + y1) * 0.5f), to, kPacketStripMarker);
        // Drawn last, so that neither fill nor marker covers the outline.
        draw->AddRect(from, to, kPacketStripOutline, 0.0f, 0, 1.0f);
    }
}

}  // namespace Mirn
