#include "gui/gui_draw_regions.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace Mirn {

namespace {

constexpr int32_t kCell = 16;  // pixels of the grid the regions are gathered on

struct PixelBox {  // half-open, framebuffer pixels with the origin at the top left
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

PixelBox intersect(PixelBox a, PixelBox b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

int32_t floor_to_int(float v) { return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::floor(v), -1.0e9f, 1.0e9f)) : 0; }
int32_t ceil_to_int(float v) { return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::ceil(v), -1.0e9f, 1.0e9f)) : 0; }

}  // namespace

std::vector<Vec4i> gui_draw_regions(const ImDrawData& data, Vec2i framebufferSize, int32_t maxRegions) {
    const int32_t width = std::max(framebufferSize.x, 0), height = std::max(framebufferSize.y, 0);
    const PixelBox frame{0, 0, width, height};
    if (frame.empty()) return {};
    const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
    const int32_t columns = (width + kCell - 1) / kCell, rows = (height + kCell - 1) / kCell;
    std::vector<uint8_t> cells(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    bool anywhere = false;
    for (int32_t l = 0; l < data.CmdListsCount && !anywhere; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
                anywhere = true;  // a callback of its own may draw anywhere
                break;
            }
            if (cmd.ElemCount == 0) continue;
            // The renderer's scissor box, taken outwards, and a pixel more to the left and below:
            // Mesa's llvmpipe lets a multisampled draw write the samples of the pixel before a
            // scissor box's left and bottom edges that lie in its second half.
            const PixelBox clip{floor_to_int((cmd.ClipRect.x - offset.x) * scale.x) - 1,
                                floor_to_int((cmd.ClipRect.y - offset.y) * scale.y),
                                ceil_to_int((cmd.ClipRect.z - offset.x) * scale.x),
                                ceil_to_int((cmd.ClipRect.w - offset.y) * scale.y) + 1};
            PixelBox box = intersect(clip, frame);
            if (box.empty()) continue;
            // The command's triangles, a pixel more around them.
            float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
            for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
                const size_t index = static_cast<size_t>(cmd.IdxOffset) + i;
                if (index >= static_cast<size_t>(list->IdxBuffer.Size)) break;
                const size_t vertex = static_cast<size_t>(cmd.VtxOffset) + list->IdxBuffer[static_cast<int>(index)];
                if (vertex >= static_cast<size_t>(list->VtxBuffer.Size)) continue;
                const ImVec2 p = list->VtxBuffer[static_cast<int>(vertex)].pos;
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
            }
            if (!(minX <= maxX && minY <= maxY)) {
                // Indices outside the buffers: the renderer may draw anywhere in the clip box.
                minX = cmd.ClipRect.x, maxX = cmd.ClipRect.z, minY = cmd.ClipRect.y, maxY = cmd.ClipRect.w;
            }
            const PixelBox triangles{floor_to_int((minX - offset.x) * scale.x) - 1, floor_to_int((minY - offset.y) * scale.y) - 1,
                                     ceil_to_int((maxX - offset.x) * scale.x) + 1, ceil_to_int((maxY - offset.y) * scale.y) + 1};
            box = intersect(box, triangles);
            if (box.empty()) continue;
            for (int32_t r = box.y0 / kCell; r <= (box.y1 - 1) / kCell; ++r) {
                for (int32_t c = box.x0 / kCell; c <= (box.x1 - 1) / kCell; ++c) cells[static_cast<size_t>(r) * columns + c] = 1;
            }
        }
    }
    if (anywhere) return {Vec4i{0, 0, width, height}};

    // Runs of marked cells per row; a run with the same ends as one in the row above extends it.
    struct Open {
        int32_t c0, c1, r0, r1;  // cells, half-open
    };
    std::vector<Open> done, open;
    for (int32_t r = 0; r < rows; ++r) {
        std::vector<Open> next;
        for (int32_t c = 0; c < columns;) {
            if (cells[static_cast<size_t>(r) * columns + c] == 0) {
                ++c;
                continue;
            }
            int32_t end = c;
            while (end < columns && cells[static_cast<size_t>(r) * columns + end] != 0) ++end;
            auto above = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.c0 == c && o.c1 == end; });
            if (above != open.end()) {
                above->r1 = r + 1;
                next.push_back(*above);
                open.erase(above);
            } else {
                next.push_back({c, end, r, r + 1});
            }
            c = end;
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());

    std::vector<Vec4i> regions;
    PixelBox all{width, height, 0, 0};
    for (const Open& o : done) {
        const PixelBox b = intersect(PixelBox{o.c0 * kCell, o.r0 * kCell, o.c1 * kCell, o.r1 * kCell}, frame);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        // GL counts rows from the bottom.
        regions.push_back(Vec4i{b.x0, height - b.y1, b.x1 - b.x0, b.y1 - b.y0});
    }
    if (static_cast<int32_t>(regions.size()) > std::max(maxRegions, 1)) {
        return {Vec4i{all.x0, height - all.y1, all.x1 - all.x0, all.y1 - all.y0}};
    }
    return regions;
}

}  // namespace Mirn
