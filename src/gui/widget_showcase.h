#pragma once
// The widget set's showcase: one window holding every widget of the set with values of its own,
// as Dear ImGui's demo window does for the library's widgets. Developers look at it to see the
// set's look; the GUI benchmark and the screenshot test draw it.
//
// Render thread only, inside the GUI frame.

#include <memory>

namespace Mirn {

struct WidgetServices;

class WidgetShowcase {
public:
    // `services` must outlive the showcase (the path pickers and documentation buttons use it).
    explicit WidgetShowcase(const WidgetServices& services);
    ~WidgetShowcase();
    WidgetShowcase(const WidgetShowcase&) = delete;
    WidgetShowcase& operator=(const WidgetShowcase&) = delete;

    // The window "Widget Showcase" with every widget; `open` (may be null) gets its close button.
    void draw(bool* open = nullptr);

    // The colour the showcase's colour edit holds, and where its swatch was drawn in the last
    // frame (screen pixels: left, top, right, bottom), for the screenshot test.
    static constexpr float kSwatch[4] = {0.1f, 0.8f, 0.2f, 1.0f};
    float swatchRect[4] = {};

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Mirn
