/*
 * Checks, parses and builds the bytes of a calibration grid in memory, without opening a file
 * itself. The layout is a 12-byte header (magic, width, height) followed by three floats per span
 * pixel. The header check needs only those 12 bytes and the total size, so it can run before the
 * grid is read; parsing goes through it before touching its output.
 */
#include "processing/dome_calibration_file.h"

#include <cstring>

#include "utils/log.h"

namespace Mirn {

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kEntryBytes = 12;
// The memcpy calls below depend on this: padding in Vec3 would shift every entry after the first.
static_assert(sizeof(Vec3) == kEntryBytes, "a grid entry is three packed floats");

// Assembled byte by byte, so the header is little-endian on any host and needs no alignment.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}


}  // namespace

bool check_calibration_header(const uint8_t* header, uint64_t fileSize, const std::string& name, Vec2i span) {
    if (header == nullptr || fileSize <= kHeaderBytes) return false;
    if (read_u32(header) != kDomeCalibrationMagic) {
        MIRN_LOG_ERROR("Dome Calibration Load: Bad header magic");
        return false;
    }
    const int32_t width = static_cast<int32_t>(read_u32(header + 4));
    const int32_t height = static_cast<int32_t>(read_u32(header + 8));
    if (width != span.x || height != span.y) {
        MIRN_LOG_ERROR("Dome Calibration Load: Data does not match current monitor setup (%s)", name.c_str());
        return false;
    }
    const uint64_t n = span_entries(span);
    // Dividing the file size avoids a product that could overflow. A 2 x 1 span needs 36 bytes: 24
    // / 12 = 2 with no remainder.
    if (n == 0 || (fileSize - kHeaderBytes) % kEntryBytes != 0 || (fileSize - kHeaderBytes) / kEntryBytes != n) {
        MIRN_LOG_ERROR("Dome Calibration Load: Data size mismatch");
        return false;
    }
    return true;
}

bool parse_calibration_data(const uint8_t* bytes, size_t size, const std::string& name, std::vector<Vec3>& data,
                            Vec2i span) {
    if (!check_calibration_header(bytes, size, name, span)) return false;
    data.resize(span_entries(span));
    std::memcpy(data.data(), bytes + kHeaderBytes, kEntryBytes * data.size());
    return true;
}

void calibration_file_header(uint8_t* header, Vec2i span) {
    write_u32(header, kDomeCalibrationMagic);
    write_u32(header + 4, static_cast<uint32_t>(span.x));
    write_u32(header + 8, static_cast<uint32_t>(span.y));
}

std::vector<uint8_t> calibration_file_bytes(const std::vector<Vec3>& data, Vec2i span) {
    const size_t n = span_entries(span);
    // An empty result is the only sign of failure, so callers must test for it before writing.
    if (n == 0 || data.size() != n) return {};
    std::vector<uint8_t> bytes(kHeaderBytes + kEntryBytes * n);
    calibration_file_header(bytes.data(), span);
    std::memcpy(bytes.data() + kHeaderBytes, data.data(), kEntryBytes * n);
    return bytes;
}

}  // namespace Mirn
