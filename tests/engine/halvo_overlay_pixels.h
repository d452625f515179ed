#pragma once
// Pixel tests of the Halvo operator's overlay read back from the program's window: its panel
// fill (51, 51, 51), its orange text (250, 169, 77), the table's white names and the grey of an
// inert button. Used by the end-to-end tests of the overlay in mirn_ui.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "x11_close.h"

namespace Mirn::TestUtil {

inline bool near_rgb(const uint8_t* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}
inline bool halvo_panel_fill(const uint8_t* p) { return near_rgb(p, 51, 51, 51, 1); }
inline bool halvo_orange(const uint8_t* p) { return near_rgb(p, 250, 169, 77, 3); }
inline bool halvo_inert_grey(const uint8_t* p) { return near_rgb(p, 160, 160, 160, 3); }
inline bool halvo_white(const uint8_t* p) { return near_rgb(p, 255, 255, 255, 3); }

// How many pixels of the rectangle [x0, x1) x [y0, y1) `test` accepts.
template <typename Test>
int count_in(const WindowPixels& w, int x0, int y0, int x1, int y1, Test&& test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(w.at(x, y)) ? 1 : 0;
    return n;
}

// The middle of the pixels of the rectangle that `test` accepts; none when there are none.
template <typename Test>
std::optional<std::pair<int, int>> centre_of(const WindowPixels& w, int x0, int y0, int x1, int y1, Test&& test) {
    long sx = 0, sy = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(w.at(x, y))) sx += x, sy += y, ++n;
    if (n == 0) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

}  // namespace Mirn::TestUtil
