/*
 * Keeps the factor in one atomic float and rounds each scaled size down, so at 1.5 a size of 25
 * gives 37.
 */
#include "gui/gui_scale.h"

#include <atomic>
#include <cmath>

namespace Mirn {

namespace {
std::atomic<float> g_scale{1.0f};
}  // namespace

void set_gui_scale(float factor) { g_scale.exchange(factor); }
float gui_scale() { return g_scale.load(); }
float gui_scaled(float k) { return std::floor(gui_scale() * k); }
float gui_sidebar_width() { return gui_scaled(400.0f); }
float gui_icon_size() { return gui_scaled(24.0f); }

}  // namespace Mirn
