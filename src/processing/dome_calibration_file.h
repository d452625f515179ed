#pragma once
// The bytes of a dome calibration file: little-endian u32 magic 0x1234BEEF, i32 span width, i32
// span height, then width x height entries of three f32 (x, y, z), row by row from the top. A file
// ties to the monitor set-up it was made for: it is taken only for a span of its size. Files come
// from other stations (import), so every size is checked before anything is copied.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "math/vec.h"

namespace Mirn {

// The directions a span of pixels holds; 0 for an empty or negative span.
inline size_t span_entries(Vec2i span) {
    if (span.x <= 0 || span.y <= 0) return 0;
    return size_t(span.x) * size_t(span.y);
}

inline constexpr uint32_t kDomeCalibrationMagic = 0x1234BEEF;

// The grid of a file's bytes made for `span`; false, with `data` untouched, for 12 bytes or fewer
// (silently), a wrong magic, another span size or a size that is not exactly 12 + 12 x width x
// height (each logged; `name` names the file).
bool parse_calibration_data(const uint8_t* bytes, size_t size, const std::string& name, std::vector<Vec3>& data,
                            Vec2i span);
// The same checks on the 12 header bytes and the file's size alone (a reader that reads the
// entries straight into place).
bool check_calibration_header(const uint8_t* header, uint64_t fileSize, const std::string& name, Vec2i span);
// The 12 header bytes of a file for `span`.
void calibration_file_header(uint8_t* header, Vec2i span);
// The file's bytes for a grid of span width x height entries; empty when the sizes disagree.
std::vector<uint8_t> calibration_file_bytes(const std::vector<Vec3>& data, Vec2i span);

}  // namespace Mirn
