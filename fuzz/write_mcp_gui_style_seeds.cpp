// Writes the seed files of the stored-style fuzz target into a folder (its corpus):
//   mirn_write_mcp_gui_style_seeds <folder>
// Seeds are settings texts of styles from the default to every optional field set, and one raw
// CBOR form.

#include <cstdio>
#include <string>

#include "fuzz/seed_file.h"
#include "projs/mirn_mui/src/frame.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    using namespace Mirn::Mui;
    Style full;
    full.frame_style = FrameStyle{FrameStyle::Kind::Image, 0, Image{7, 256, 128}};
    full.frame_shader = Shader{2};
    full.glass_frame = -3;
    full.hovered_color = Vec4{0.1f, 0.2f, 0.3f, 0.4f};
    full.align = Align::Center;
    full.font = Font{1};
    full.icon_font = Font{2};
    full.shader = Shader{3};
    full.shadow_dir = Vec2{3, -3};
    full.debug = true;
    Style rounded;
    rounded.frame_style = FrameStyle{FrameStyle::Kind::RoundedRectangle, 0.05f, {}};
    rounded.vert_align = VertAlign::Center;
    const Style styles[] = {Style{}, full, rounded};
    int n = 0;
    for (const Style& s : styles) {
        const std::string text = style_to_setting(s);
        if (!Mirn::FuzzInput::write_seed_file(argv[1], "style_" + std::to_string(n++),
                                              std::vector<uint8_t>(text.begin(), text.end())))
            return 1;
    }
    return Mirn::FuzzInput::write_seed_file(argv[1], "cbor_full", style_to_cbor(full)) ? 0 : 1;
}
