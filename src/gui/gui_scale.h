#pragma once
// The interface's one scale factor: every pixel size of the widget set is multiplied by it.
// It starts at 1.0 and becomes the primary monitor's horizontal content scale when the GUI
// context is made for the window. Any thread may read it (atomic); sizes are worked out each
// time they are drawn, never cached, so a new factor applies from the next frame on.
// No Dear ImGui here: settings and services include this header.

namespace Mirn {

void set_gui_scale(float factor);
float gui_scale();
// floor(factor * k), as a float.
float gui_scaled(float k);
// The width of the sidebar panels: gui_scaled(400).
float gui_sidebar_width();
// The side of square icon buttons: gui_scaled(24).
float gui_icon_size();

}  // namespace Mirn
