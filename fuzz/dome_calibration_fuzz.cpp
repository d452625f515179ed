// libFuzzer target of the dome calibration file reader: any bytes, read for the span their own
// header names (when it is small) and for a fixed 64 x 24 span, must give the grid or a refusal,
// without a crash, a read outside the input or an allocation beyond what the input holds.

#include <algorithm>

#include "processing/dome_calibration_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Mirn::Vec3> grid;
    Mirn::Vec2i own{64, 24};
    if (size >= 12) {
        own.x = int32_t(uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24);
        own.y = int32_t(uint32_t(data[8]) | uint32_t(data[9]) << 8 | uint32_t(data[10]) << 16 | uint32_t(data[11]) << 24);
    }
    for (const Mirn::Vec2i span : {own, Mirn::Vec2i{64, 24}}) {
        grid.clear();
        if (Mirn::parse_calibration_data(data, size, "fuzz", grid, span)) {
            if (grid.size() * 12 + 12 != size) __builtin_trap();
            // What was read writes back to the same bytes.
            const std::vector<uint8_t> again = Mirn::calibration_file_bytes(grid, span);
            if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
        } else if (!grid.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
