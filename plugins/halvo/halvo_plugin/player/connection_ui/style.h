#pragma once
// The overlay's look: a dark style with orange text and accents, set once on the overlay's own
// GUI context, and its five text styles (size and font family).
//
// Threads: the caller's, with the overlay's GUI context current.

#include <cstddef>
#include <cstdint>

namespace Mirn::halvo_plugin {

enum class TextStyle { Small, Body, Button, Heading, Monospace };
inline constexpr size_t kTextStyleCount = 5;

struct TextStyleSpec {
    float size;      // GUI units
    bool monospace;  // else the proportional family
};
TextStyleSpec text_style_spec(TextStyle style);

// Colours of the style (red, green, blue; opaque).
struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kOverlayText{250, 169, 77};
inline constexpr Rgb kPanelFill{51, 51, 51};

// Sets the current context's style: the library's dark style with the overlay's colours,
// rounding and button padding.
void apply_style();

}  // namespace Mirn::halvo_plugin
