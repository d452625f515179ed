#pragma once
// The icon glyphs of the overlay's buttons, as UTF-8 text.

namespace Mirn::halvo_plugin::glyph {

inline constexpr char kEye[] = "\xEE\xA1\xAA";         // U+E86A, feather "eye": monitor
inline constexpr char kMenu[] = "\xEE\xA2\x8F";        // U+E88F, feather "menu": side panel
inline constexpr char kStopCircle[] = "\xEF\x8A\x8D";  // U+F28D, Fork Awesome "stop-circle": end

}  // namespace Mirn::halvo_plugin::glyph
