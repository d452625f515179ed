// Writes the seed files of one Halvo plug-in fuzz target into a folder (its corpus):
//   mirn_write_halvo_plugin_seeds <project|ping_reply> <folder>
// Seeds are compressed project records (the built-in one, an empty one, one with files, two
// frames joined) and their JSON texts, or ping replies and near misses.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"
#include "plugins/halvo/halvo_plugin/project/project.h"

namespace {

using namespace Mirn;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::string frame(const std::string& text) {
    std::string out, error;
    halvo_plugin::compress_project(text, 3, out, &error);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mirn_write_halvo_plugin_seeds <project|ping_reply> <folder>\n");
        return 2;
    }
    const std::string reader = argv[1], folder = argv[2];
    std::vector<std::vector<uint8_t>> seeds;
    if (reader == "project") {
        const halvo_plugin::Project files{"9efa6c20-56fa-4021-4da1-f6a82e811d1e", "config : { };\n", {{{0, 1, 255}, "a/b.txt"}, {{}, "c"}}};
        for (const halvo_plugin::Project& p : {halvo_plugin::default_project(), halvo_plugin::Project{}, files}) {
            const std::string json = halvo_plugin::project_json(p);
            seeds.push_back(bytes_of(frame(json)));
            seeds.push_back(bytes_of(json));
        }
        seeds.push_back(bytes_of(frame("[\"r\",") + frame("\"p\",[]]")));
        seeds.push_back(bytes_of(R"({"plugins":[],"remote_streamer":"r","project":"p","x":{"y":[1]}})"));
    } else if (reader == "ping_reply") {
        seeds = {{0x00, 0x00, 0x02, 0x00}, {0x2C, 0x01, 0x04, 0x00}, {0xFD, 0x00, 0x00, 0x02, 0x00}, {0x01}};
    } else {
        std::fprintf(stderr, "unknown reader %s\n", reader.c_str());
        return 2;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!FuzzInput::write_seed_file(folder, reader + "_" + std::to_string(i), seeds[i])) return 1;
    }
    return 0;
}
