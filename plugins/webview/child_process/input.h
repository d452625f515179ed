#pragma once
// Host input in GLFW's numbering, translated for the browser engine: key numbers to Windows
// virtual-key codes (-1 for keys without one), modifier bits to event flags (Shift 0x01,
// Control 0x02, Alt 0x04, Super 0x08, Caps Lock 0x10, Num Lock 0x20; other bits dropped).
// No state; any thread.

#include <cstdint>

namespace Mirn::Webview {

int32_t windows_key_code(int32_t glfwKey);
uint32_t event_flags(int32_t glfwMods);

// GLFW's numbers that the translation singles out.
inline constexpr int32_t kGlfwKeyEnter = 257;
inline constexpr int32_t kGlfwKeyKeypadEnter = 335;
inline constexpr int32_t kGlfwRelease = 0;
inline constexpr int32_t kGlfwPress = 1;
inline constexpr int32_t kGlfwRepeat = 2;

}  // namespace Mirn::Webview
