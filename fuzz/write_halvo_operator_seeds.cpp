// Writes the seed files of one Halvo operator fuzz target into a folder (its corpus):
//   mirn_write_halvo_operator_seeds <vehicle_name|download> <folder>
// Seeds are the web view's message data in both forms and near misses, or entry path lists
// with subfolders, both separators and paths that leave the folder.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirn_write_halvo_operator_seeds <vehicle_name|download> <folder>\n");
        return 2;
    }
    const std::string reader = argv[1], folder = argv[2];
    std::vector<std::string> seeds;
    if (reader == "vehicle_name") {
        seeds = {R"({"vehicle_name":"Zeta"})", R"(["alpha"])", R"({"vehicle_name":7})", R"(["a","b"])",
                 R"({"other":{"vehicle_name":"x"}})", "null", R"("Zeta")"};
    } else if (reader == "download") {
        seeds = {"a.txt\nsub\\b.txt\nsub/c/d.bin", "..\\up.txt\n/abs.txt\nC:\\drive.txt\n\\\\server\\share",
                 "sub\\..\\..\\x\n./y\n.\\z", "a/b/c/d/e/f/g/h.txt"};
    } else {
        std::fprintf(stderr, "unknown reader %s\n", reader.c_str());
        return 2;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::vector<uint8_t> bytes(seeds[i].begin(), seeds[i].end());
        if (!Mirn::FuzzInput::write_seed_file(folder, reader + "_" + std::to_string(i), bytes)) return 1;
    }
    return 0;
}
