#pragma once
// The image folder of the capture-file fuzz targets: a fresh folder with one 3 x 2 PNG "a.png"
// (and a file that is not a PNG, "b.png"), made once per process, so frame records that name
// them load real pixels.

#include <stb_image_write.h>

#include <cstdio>
#include <string>

#include "temp_folder.h"

namespace Mirn::FuzzInput {

inline const std::string& capture_image_folder() {
    static const std::string folder = [] {
        const std::string dir = make_temp_folder("capture_fuzz");
        if (dir.empty()) __builtin_trap();
        const unsigned char pixels[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        if (stbi_write_png((dir + "/a.png").c_str(), 3, 2, 3, pixels, 9) == 0) __builtin_trap();
        if (std::FILE* f = std::fopen((dir + "/b.png").c_str(), "wb")) {
            std::fputs("\x89PNG not really", f);
            std::fclose(f);
        }
        return dir;
    }();
    return folder;
}

}  // namespace Mirn::FuzzInput
