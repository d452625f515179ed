#pragma once
// The interface's structure in a window read back from the X server: its text pixels (the
// accent orange or white), the text lines between two columns and the sidebar's width, for the
// end-to-end tests that find and click the interface's items.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "x11_close.h"

namespace Mirn::TestUtil {

// A pixel of text: the accent orange or the interface's white.
inline bool is_text(const uint8_t* p) {
    const bool orange = p[0] > 150 && p[0] > p[2] + 60;
    const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
    return orange || white;
}

// The vertical centres of the text lines drawn between x0 and x1 (rows with text pixels, runs of
// such rows being one line).
inline std::vector<int32_t> text_lines(const WindowPixels& image, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    std::vector<int32_t> lines;
    int32_t start = -1;
    for (int32_t y = y0; y <= std::min(y1, image.height); ++y) {
        bool text = false;
        for (int32_t x = x0; y < std::min(y1, image.height) && x < std::min(x1, image.width) && !text; ++x) {
            text = is_text(image.at(x, y));
        }
        if (text && start < 0) start = y;
        if (!text && start >= 0) {
            lines.push_back((start + y - 1) / 2);
            start = -1;
        }
    }
    return lines;
}

// The sidebar's width: where the even grey of its lower rows ends.
inline int32_t sidebar_width(const WindowPixels& image) {
    const int32_t y = image.height - 20;
    const uint8_t* left = image.at(5, y);
    int32_t x = 5;
    while (x < image.width && std::abs(image.at(x, y)[0] - left[0]) <= 3) ++x;
    return x;
}

}  // namespace Mirn::TestUtil
