// Seed files of the dome calibration file fuzz target (dome_calibration_fuzz.cpp): valid grids of
// a few spans, a big-endian magic, one byte short and a header alone.
// Usage: mirn_write_dome_calibration_seeds <folder>.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"

namespace {

std::vector<uint8_t> grid_file(int32_t w, int32_t h, uint32_t magic) {
    std::vector<uint8_t> b(12 + size_t(w) * size_t(h) * 12, 0);
    const uint32_t header[3] = {magic, uint32_t(w), uint32_t(h)};
    for (int i = 0; i < 12; ++i) b[size_t(i)] = uint8_t(header[i / 4] >> (8 * (i % 4)));
    for (size_t i = 12; i < b.size(); ++i) b[i] = uint8_t(i * 7);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<uint8_t> shortFile = grid_file(3, 2, 0x1234BEEF);
    shortFile.pop_back();
    std::vector<uint8_t> headerOnly = grid_file(4, 4, 0x1234BEEF);
    headerOnly.resize(12);
    const std::vector<std::vector<uint8_t>> seeds = {
        grid_file(1, 1, 0x1234BEEF), grid_file(3, 2, 0x1234BEEF), grid_file(64, 24, 0x1234BEEF),
        grid_file(2, 2, 0xEFBE3412), shortFile, headerOnly};
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!Mirn::FuzzInput::write_seed_file(folder, "seed_" + std::to_string(i), seeds[i])) return 1;
    }
    return 0;
}
