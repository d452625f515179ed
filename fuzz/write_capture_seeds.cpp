// Seed files of the capture-file fuzz targets (capture_record_fuzz.cpp, capture_frame_fuzz.cpp):
// records in the current and the legacy form with frames naming the fuzz folder's images, and
// frame records alone. Usage: mirn_write_capture_seeds record|frame <folder>.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"

namespace {

// Joins five fields with the frame separator; the fourth is not passed in but worked out as three
// times the width. frame("0", "3", "2", "/a.png") gives 0, 3, 2, 9 and /a.png. std::stoi throws on
// a width that does not start with a number, so w has to be decimal text.
std::string frame(const std::string& stream, const std::string& w, const std::string& h, const std::string& name) {
    return stream + "#bgrframedatasplit#" + w + "#bgrframedatasplit#" + h + "#bgrframedatasplit#" +
           std::to_string(3 * std::stoi(w)) + "#bgrframedatasplit#" + name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s record|frame <folder>\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1], folder = argv[2];
    // Six fields, each followed by its separator, the last one too, so a frame can be appended
    // directly.
    const std::string header =
        "987654#capturedatasplit#4#capturedatasplit#7#capturedatasplit#0#capturedatasplit#0.050000#capturedatasplit#"
        "0.600000#capturedatasplit#";
    std::vector<std::string> seeds;
    if (kind == "frame") {
        seeds = {frame("0", "3", "2", "/a.png"), frame("-1", "4", "1", "/b.png"), frame("7", "1", "1", "/c.png"),
                 frame("2", "3", "2", "a.png")};
    } else if (kind == "record") {
        // In order: no frames at all, two frames each closed by a separator, two leading fields
        // instead of six, and text after the last frame separator.
        seeds = {header,
                 header + frame("0", "3", "2", "/a.png") + "#bgrframesplit#" + frame("1", "2", "2", "/b.png") +
                     "#bgrframesplit#",
                 "1#capturedatasplit#0.097#capturedatasplit#" + frame("3", "3", "2", "/a.png") + "#bgrframesplit#",
                 header + frame("0", "5", "5", "/missing.png") + "#bgrframesplit#trailing"};
    } else {
        return 2;
    }
    // Both kinds number their seeds from seed_0 to seed_3, so each needs a folder of its own.
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!Mirn::FuzzInput::write_seed_file(folder, "seed_" + std::to_string(i),
                                              std::vector<uint8_t>(seeds[i].begin(), seeds[i].end()))) {
            return 1;
        }
    }
    return 0;
}
