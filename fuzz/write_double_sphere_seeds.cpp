// Seed files of the double-sphere fuzz target (double_sphere_fuzz.cpp): descriptions of fisheye
// and pinhole cameras, and near misses (a mistyped member, a missing one, a zero size).
// Usage: mirn_write_double_sphere_seeds <folder>.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string camera =
        "{\"intrinsics\": {\"double_sphere\": {\"f\": 360.0, \"cx\": 640, \"cy\": 360, \"xi\": -0.2, \"alpha\": 0.58, "
        "\"width\": 1280, \"height\": 720}}}";
    const std::vector<std::string> seeds = {
        camera,
        "{\"intrinsics\": {\"double_sphere\": {\"f\": 400, \"cx\": 960, \"cy\": 540, \"xi\": 0, \"alpha\": 0, "
        "\"width\": 1920, \"height\": 1080}}, \"extrinsics\": [[1, 0], {\"a\": null}]}",
        "{\"intrinsics\": {\"double_sphere\": {\"f\": 1, \"cx\": 1, \"cy\": 1, \"xi\": 0, \"alpha\": 0.5, "
        "\"width\": 1920.5, \"height\": 1080}}}",
        "{\"intrinsics\": {\"double_sphere\": {\"f\": 1, \"cx\": 1, \"cy\": 1, \"xi\": 0, \"alpha\": 0.5, \"width\": 0, "
        "\"height\": 2}}}",
        "{\"intrinsics\": {\"pinhole\": {}}}",
        "[[[[[[[[[[]]]]]]]]]]",
    };
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!Mirn::FuzzInput::write_seed_file(argv[1], "seed_" + std::to_string(i),
                                              std::vector<uint8_t>(seeds[i].begin(), seeds[i].end()))) {
            return 1;
        }
    }
    return 0;
}
