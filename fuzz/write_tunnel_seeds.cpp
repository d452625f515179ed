// Writes the seed inputs of the tunnel receive fuzz target into a folder: one of each mode, with
// bodies shaped like the protocol's messages (the target's first byte picks the mode).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::vector<std::vector<uint8_t>> seeds = {
        std::vector<uint8_t>{0, 1, 0, 0, 0},
        [] { std::vector<uint8_t> s(149, 0); s[1] = 1; return s; }(),
        [] { std::vector<uint8_t> s(93, 0); s[1] = 2; return s; }(),
        [] { std::vector<uint8_t> s(65, 0); s[1] = 3; return s; }(),
        [] { std::vector<uint8_t> s(49, 0); s[1] = 4; return s; }(),
        std::vector<uint8_t>{1, 0x45, 0, 0, 22, 0, 0, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2, 'x', 5},
        std::vector<uint8_t>{1, 0x60, 0, 0, 0, 0, 2, 17, 64},
        std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        std::vector<uint8_t>{2, 0, 0, 0, 0, 1},
        std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        std::vector<uint8_t>{4, 0, 0, 0x2a, 0, 0},
        std::vector<uint8_t>{4, 0xff, 0xff, 0xff, 0xff, 0xff},
    };
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
    }
    return 0;
}
