// Writes the seed files of the stream file fuzz target into a folder (its corpus).

#include <cstdio>
#include <string>

#include "processing/raw_recorder/raw_fuzz_seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (const Mirn::TestUtil::SeedFile& seed : Mirn::TestUtil::raw_fuzz_seeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".traw";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
