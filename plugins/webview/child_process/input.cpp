/*
 * Translates GLFW key numbers and modifier bits by walking two constant tables. A key takes its
 * code from the range that contains it, while modifiers gather one flag for each known bit that is
 * set.
 */
#include "plugins/webview/child_process/input.h"

#include "plugins/webview/child_process/browser_engine.h"

namespace Mirn::Webview {
namespace {

// One row of the key table, both ends included; a single key has equal ends. The ranges do not
// overlap, so their order does not affect the result.
struct Range {
    int32_t first, last;  // GLFW keys
    int32_t code;         // the virtual-key code of `first`; the others follow it one by one
};

// Keys whose codes run in step with GLFW's numbers, then the single keys.
constexpr Range kKeys[] = {
    {32, 32, 32},    {39, 39, 222},   {44, 47, 188},   {48, 57, 48},    {59, 59, 226},   {61, 61, 187},
    {65, 90, 65},    {91, 93, 219},   {96, 96, 192},   {161, 161, 223}, {256, 256, 27},  {257, 257, 13},
    {258, 258, 9},   {259, 259, 8},   {260, 260, 45},  {261, 261, 46},  {262, 262, 39},  {263, 263, 37},
    {264, 264, 40},  {265, 265, 38},  {266, 267, 33},  {268, 268, 36},  {269, 269, 35},  {280, 280, 20},
    {281, 281, 145}, {282, 282, 144}, {283, 283, 44},  {284, 284, 19},  {290, 313, 112}, {320, 329, 96},
    {330, 330, 110}, {331, 331, 111}, {332, 332, 106}, {333, 333, 109}, {334, 334, 107}, {335, 335, 13},
    {336, 336, 187}, {340, 340, 160}, {341, 341, 162}, {342, 342, 18},  {343, 343, 91},  {344, 344, 161},
    {345, 345, 163}, {346, 346, 18},  {347, 347, 92},  {348, 348, 93},
};

struct ModifierBit {
    int32_t bit;
    uint32_t flag;
};
constexpr ModifierBit kModifiers[] = {{0x01, EventFlags::ShiftDown},
                                                 {0x02, EventFlags::ControlDown},
                                                 {0x04, EventFlags::AltDown},
                                                 {0x08, EventFlags::CommandDown},
                                                 {0x10, EventFlags::CapsLockOn},
                                                 {0x20, EventFlags::NumLockOn}};

}  // namespace

int32_t windows_key_code(int32_t glfwKey) {
    for (const Range& r : kKeys) {
        // Key 292 lies in {290, 313, 112} and gives 112 + 2 = 114.
        if (glfwKey >= r.first && glfwKey <= r.last) return r.code + (glfwKey - r.first);
    }
    // Numbers in the gaps between ranges, such as 314, and negative ones end here.
    return -1;
}

uint32_t event_flags(int32_t glfwMods) {
    uint32_t flags = 0;
    for (const ModifierBit& m : kModifiers) {
        // Bits are independent: 0x05 gives ShiftDown and AltDown together, and 0x40 matches no
        // row, so it adds nothing.
        if ((glfwMods & m.bit) != 0) flags |= m.flag;
    }
    return flags;
}

}  // namespace Mirn::Webview
