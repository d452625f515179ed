#pragma once
// The interface's font atlas: one main font at floor(16 x GUI scale) pixels, the text font with
// the CJK fallback, Hebrew letters and the icon fonts merged into it, so that a label such as
// "\xEE\x85\x87 Add Child" draws its icon glyph and its text in one string. The font files are
// embedded in the program at build time (see cmake/mirn_dependencies.cmake for where each comes
// from). Building the atlas texture is the GUI context's business: its first frame does it.
// Render thread, with the GUI's ImGui context current.

struct ImFont;
struct ImFontAtlas;

namespace Mirn {

// floor(16 x scale): the main font's pixel size.
float gui_font_size(float scale);

// Adds the fonts to the atlas at the GUI scale and returns the main font (its scale 1.0); null
// when the text font is missing from the program's resources (logged). A missing merged font is
// logged and left out: its code points then draw as the fallback glyph.
ImFont* build_gui_font_atlas(ImFontAtlas& atlas, float scale);

}  // namespace Mirn
