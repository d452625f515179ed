// Marker board layouts of the dome calibration: grids that tile each monitor almost exactly, so
// every marker corner's monitor pixel follows from the layout alone; and the Mosaic tile split.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/nvidia_mosaic.h"
#include "processing/dome_calibration.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Applies to each axis on its own: up to 4 pixels may stay uncovered in the width and another 4 in
// the height.
constexpr int32_t kMaxLeftover = 4;
// Bounds both walks in choosePatternSizes, which also end as soon as findBoardLayout has no
// further grid.
constexpr int32_t kSearchSteps = 50;
constexpr int32_t kMaxMarkers = 1000;
constexpr float kTargetMarkerFraction = 0.07f;

// Round half away from zero; the sizes here are far inside 32 bits.
int32_t round_i32(float value) { return static_cast<int32_t>(std::round(value)); }

std::string layout_label(int32_t x, int32_t y) { return std::to_string(x) + "x" + std::to_string(y) + " markers"; }

}  // namespace

// Scans marker sizes one pixel at a time and, for each, the separations from 10% to 50% of that
// size. The first match returns at once only if it leaves nothing over; otherwise it is held while
// later sizes may give the same grid with less leftover, until another grid turns up or the range
// ends. A previousX of 0 means there is no predecessor, so any grid will do.
bool DomeCalibration::findBoardLayout(const MonitorRect& monitor, int32_t startSize, int32_t previousX,
                                      int32_t previousY, float maxMarkerFraction, float minMarkerFraction,
                                      BoardLayout& layout, bool decreasing) {
    const int32_t w = monitor.width, h = monitor.height;
    // Both limits are exclusive: for a width of 1920 and the fractions 0.2 and 0.02 they are 384
    // and 38, so sizes 39 to 383 can be tried.
    const int32_t largest = round_i32(float(w) * maxMarkerFraction);
    const int32_t smallest = round_i32(float(w) * minMarkerFraction);
    std::optional<BoardLayout> best;
    int32_t bestLeftover = kMaxLeftover + 2;
    layout.markerSize = startSize;
    if (largest > startSize) {
        for (int32_t s = startSize; s > smallest;) {
            const int32_t sepMin = round_i32(float(s) * 0.1f);
            const int32_t sepMax = round_i32(float(s) * 0.5f);
            // A marker taller than the monitor makes no grid.
            for (int32_t d = sepMin; d <= sepMax && s <= h && s <= w; ++d) {
                const int32_t pitch = s + d;
                // A row of n markers covers (n - 1) x pitch + s pixels, so the remainder is what
                // stays uncovered. On 1920 x 1080 with s = 100 and d = 40, 1820 % 140 and 980 %
                // 140 are both 0, giving 13 + 1 columns and 7 + 1 rows. If s exceeded a side, the
                // negative remainder could pass the limit, hence the bounds in the loop condition.
                const int32_t leftover = std::max((w - s) % pitch, (h - s) % pitch);
                if (leftover > kMaxLeftover) continue;
                BoardLayout candidate{(w - s) / pitch + 1, (h - s) / pitch + 1, s, d, {}};
                if (candidate.markersX == previousX && candidate.markersY == previousY) continue;
                // Neither count may move against the direction of the search, so repeated calls
                // never return to an earlier grid. Growing from 14x8, 13x8 is accepted but 13x9 is
                // not.
                if (previousX != 0) {
                    if (!decreasing && (candidate.markersX > previousX || candidate.markersY > previousY)) continue;
                    if (decreasing && (candidate.markersX < previousX || candidate.markersY < previousY)) continue;
                }
                if (!best) {
                    if (leftover == 0) {
                        candidate.label = layout_label(candidate.markersX, candidate.markersY);
                        layout = candidate;
                        return true;
                    }
                    best = candidate;
                    bestLeftover = leftover;
                } else if (best->markersX == candidate.markersX && best->markersY == candidate.markersY) {
                    if (leftover < bestLeftover) {
                        best = candidate;
                        bestLeftover = leftover;
                    }
                } else {
                    // A different grid closes the search for this one. The newcomer is dropped; a
                    // following call that starts from the returned size can meet it again.
                    best->label = layout_label(best->markersX, best->markersY);
                    layout = *best;
                    return true;
                }
            }
            s += decreasing ? -1 : 1;
            // Only the growing search can stop here; the shrinking one starts below the limit and
            // ends at the loop condition.
            if (!(largest > s)) break;
        }
    }
    if (best) {
        best->label = layout_label(best->markersX, best->markersY);
        layout = *best;
        return true;
    }
    layout = BoardLayout{};
    return false;
}

// Climbs from the smallest allowed size to the largest markers, then descends from there, so list
// neighbours are the next coarser and next finer grids. Success leaves state and error as they
// were; an earlier failure is not cleared.
DomeCalibration::BoardChoice DomeCalibration::choosePatternSizes(const MonitorRect& monitor, State& state,
                                                                 std::string& error, float maxMarkerFraction,
                                                                 float minMarkerFraction) {
    BoardChoice choice;
    const int32_t target = round_i32(float(monitor.width) * kTargetMarkerFraction);
    // One above the lower limit, because findBoardLayout excludes the limit itself and would end
    // before its first pass.
    const int32_t start = round_i32(float(monitor.width) * minMarkerFraction) + 1;
    BoardLayout first;
    if (!findBoardLayout(monitor, start, 0, 0, maxMarkerFraction, minMarkerFraction, first, false)) {
        error = "Unable to find good values for board/marker size";
        state = State::Failed;
        return choice;
    }
    // Up to the largest markers...
    BoardLayout largest = first;
    for (int32_t i = 0; i < kSearchSteps; ++i) {
        BoardLayout next;
        if (!findBoardLayout(monitor, largest.markerSize, largest.markersX, largest.markersY, maxMarkerFraction,
                             minMarkerFraction, next, false)) {
            break;
        }
        if (i == kSearchSteps - 1) break;
        largest = next;
    }
    // ... then down, the grids growing, while they stay below 1000 markers.
    choice.layouts.push_back(largest);
    BoardLayout current = largest;
    for (int32_t i = 0; i < kSearchSteps; ++i) {
        BoardLayout next;
        // The current size is tried again with other separations, so consecutive layouts may share
        // a marker size.
        if (!findBoardLayout(monitor, current.markerSize, current.markersX, current.markersY, maxMarkerFraction,
                             minMarkerFraction, next, true)) {
            break;
        }
        // Neither count falls on the way down, so once a grid is too dense no later one gets back
        // under the limit. The product is taken in 64 bits so that it cannot overflow.
        if (int64_t{next.markersX} * next.markersY < kMaxMarkers) choice.layouts.push_back(next);
        current = next;
    }
    // Holds because the largest layout was added without the marker limit.
    MIRN_ASSERT(!choice.layouts.empty());
    int32_t bestDistance = INT32_MAX;
    for (size_t i = 0; i < choice.layouts.size(); ++i) {
        const int32_t distance = std::abs(choice.layouts[i].markerSize - target);
        // Strict, so a tie keeps the earlier entry: with a target of 134, sizes 140 and 128 are
        // both 6 away and 140 stays selected.
        if (distance < bestDistance) {
            bestDistance = distance;
            choice.selected = static_cast<int32_t>(i);
        }
    }
    return choice;
}

std::vector<MonitorRect> DomeCalibration::applyMosaic(const std::vector<MonitorRect>& monitors, Vec2i spanSize) {
    const Platform::MosaicTopology topo = Platform::query_mosaic_topology();
    if (topo.topoStatus == Platform::kNvapiNotSupported || topo.topoStatus == Platform::kNvapiDataNotFound) {
        return monitors;
    }
    if (topo.topoStatus != Platform::kNvapiOk) {
        MIRN_LOG_WARN("NVAPI error, mosaic get current topo: %.*s", int(topo.topoError.size()), topo.topoError.data());
        return monitors;
    }
    if (!topo.enabled) return monitors;
    if (topo.overlapX > 0 || topo.overlapY > 0) {
        MIRN_LOG_ERROR("Dome calibration does not support Surround/Mosaic pixel overlap");
        return monitors;
    }
    if (topo.groupStatus != Platform::kNvapiOk) return monitors;
    if (topo.groupCount != 1) {
        MIRN_LOG_WARN("Dome calibration only supports one active NVIDIA Surround/Mosaic topology");
        return monitors;
    }
    // Must come before the narrowing casts below, and keeps zero columns or rows from producing an
    // empty monitor list.
    if (topo.cols < 1 || topo.rows < 1 || topo.cols > INT32_MAX || topo.rows > INT32_MAX) return monitors;
    // The tiles are measured from the span's top-left corner; the positions in the given monitor
    // list play no part.
    return mosaic_tiles(spanSize, static_cast<int32_t>(topo.cols), static_cast<int32_t>(topo.rows));
}

// A 5760 x 2160 span in 3 x 2 gives tiles of 1920 x 1080: index 1 lies at (0, 1080), index 2 at
// (1920, 0).
std::vector<MonitorRect> mosaic_tiles(Vec2i spanSize, int32_t cols, int32_t rows) {
    std::vector<MonitorRect> tiles;
    if (cols < 1 || rows < 1) return tiles;
    const int32_t tw = spanSize.x / cols, th = spanSize.y / rows;
    for (int32_t c = 0; c < cols; ++c) {
        for (int32_t r = 0; r < rows; ++r) tiles.push_back(MonitorRect{tw * c, th * r, tw, th});
    }
    return tiles;
}

}  // namespace Mirn
