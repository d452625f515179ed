#pragma once
// Virtual-key codes (the Windows numbering the browser loop speaks) as X key values (the
// numbering of GDK key events), and which keys type text: for those the character event
// carries the key press, so that a letter is not typed twice. No state; any thread.

#include <cstdint>

namespace Mirn::Webview {

// 0 for a code without a key value. Letters give their lower-case key value.
uint32_t key_value_of_virtual_key(int32_t virtualKey);
// Letters, digits, punctuation and space.
bool virtual_key_types_text(int32_t virtualKey);

}  // namespace Mirn::Webview
