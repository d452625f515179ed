// The feedback panel's "Packets in last frame" strip: the cells of the newest frame's packets
// (places, interface colours, the flag marker), worked out by hand, and the strip as a real
// Dear ImGui frame draws it.

#include "entity/remote_streamer/packet_strip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/imgui_harness.h"

namespace Mirn {
namespace {

LinkFrameStats frame_of(std::vector<int32_t> interfaces, std::vector<bool> flags) {
    LinkFrameStats frame;
    frame.packetInterfaces = std::move(interfaces);
    frame.packetFlags = std::move(flags);
    return frame;
}

TEST(PacketStrip, OneCellPerPacketColouredByItsInterface) {
    // Hue 0.1 x position, saturation 1, value 0.8: position 0 is red (204, 0, 0); position 1 is
    // hue 36 degrees: (204, 122.4, 0) -> 122; position 3 is hue 108 degrees: green 204, red
    // 204 x (1 - 0.8) = 40.8 -> 40; unknown (-1) is grey 0.2 -> 51. Each packed 0xAABBGGRR.
    const LinkFrameStats frame = frame_of({0, 1, -1, 3}, {false, true, false, true});
    const std::vector<PacketStripCell> cells = packet_strip_cells(frame);
    ASSERT_EQ(cells.size(), 4u);
    const uint32_t expected[] = {0xFF0000CCu, 0xFF007ACCu, 0xFF333333u, 0xFF00CC28u};
    for (size_t k = 0; k < cells.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(cells[k].x0, 354.0f * static_cast<float>(k) / 4.0f);
        EXPECT_FLOAT_EQ(cells[k].x1, 354.0f * static_cast<float>(k + 1) / 4.0f);
        EXPECT_EQ(cells[k].fill, expected[k]);
        EXPECT_EQ(cells[k].marked, k == 1 || k == 3);
    }
    // Fewer flags than packets: the rest unmarked. No packets: no cells.
    EXPECT_FALSE(packet_strip_cells(frame_of({0, 0}, {true}))[1].marked);
    EXPECT_TRUE(packet_strip_cells(LinkFrameStats{}).empty());
    // Channels x 255, clamped: the marker and outline colours of the strip.
    EXPECT_EQ(pack_strip_colour(145.5f / 255.0f, 9.5f / 255.0f, 125.5f / 255.0f), kPacketStripMarker);
    EXPECT_EQ(pack_strip_colour(0.3f, 0.3f, 0.3f), kPacketStripOutline);
    EXPECT_EQ(pack_strip_colour(2.0f, -1.0f, 1.0f), 0xFFFF00FFu);
}

TEST(PacketStrip, DrawnUnderItsCountInAnImGuiFrame) {
    TestUtil::ImGuiHarness gui;
    const LinkFrameStats frame = frame_of({0, 1, -1}, {false, false, true});
    ImVec2 textAt, stripMin, stripMax;
    std::vector<ImU32> colours;
    gui.frame([&] {
        textAt = ImGui::GetCursorScreenPos();
        draw_packet_strip(frame);
        stripMin = ImGui::GetItemRectMin();
        stripMax = ImGui::GetItemRectMax();
        const ImDrawList* list = ImGui::GetWindowDrawList();
        for (int i = 0; i < list->VtxBuffer.Size; ++i) colours.push_back(list->VtxBuffer[i].col);
    });
    // The strip is the last item, 354 x 26, under the text line.
    EXPECT_FLOAT_EQ(stripMax.x - stripMin.x, 354.0f);
    EXPECT_FLOAT_EQ(stripMax.y - stripMin.y, 26.0f);
    EXPECT_GT(stripMin.y, textAt.y);
    auto drawn = [&](ImU32 c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
    for (const PacketStripCell& cell : packet_strip_cells(frame)) EXPECT_TRUE(drawn(cell.fill)) << std::hex << cell.fill;
    EXPECT_TRUE(drawn(kPacketStripMarker));
    EXPECT_TRUE(drawn(kPacketStripOutline));

    // A frame without packets shows the count 0 and no strip.
    colours.clear();
    gui.frame([&] {
        draw_packet_strip(LinkFrameStats{});
        const ImDrawList* list = ImGui::GetWindowDrawList();
        for (int i = 0; i < list->VtxBuffer.Size; ++i) colours.push_back(list->VtxBuffer[i].col);
    });
    EXPECT_FALSE(drawn(kPacketStripOutline));
    EXPECT_FALSE(drawn(kPacketStripMarker));
}

}  // namespace
}  // namespace Mirn
