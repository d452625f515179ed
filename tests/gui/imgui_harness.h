#pragma once
// Widgets in real Dear ImGui frames without a window or a renderer: a fresh ImGui context with a
// display size and a built font atlas, one test window at (0, 0) of 800 x 600, and input fed
// through ImGuiIO across frames (1.86: io.MousePos, io.MouseDown, io.KeysDown).
//
// The default font is ProggyClean at 13 pixels: every glyph is 7 pixels wide, the frame height
// is 19 pixels, the window padding 8 and the item spacing (8, 4).

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>

namespace Mirn {
class Engine;
}

namespace Mirn::TestUtil {

class ImGuiHarness {
public:
    static constexpr float kWindowWidth = 800;
    static constexpr float kWindowHeight = 600;
    static constexpr char kWindowName[] = "test";

    ImGuiHarness();
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    // One frame: NewFrame, the test window with the body, End, Render. Input set before the
    // call applies to this frame.
    void frame(const std::function<void()>& body);
    // The same frame `count` times.
    void frames(int count, const std::function<void()>& body);
    // The test window's size from the next frame on (panels taller than 600 pixels).
    void setWindowSize(ImVec2 size) { windowSize_ = size; }

    // -- Input (for the next frame) --
    void mouseMove(ImVec2 position) { ImGui::GetIO().MousePos = position; }
    void mouseButton(bool down, int button = 0) { ImGui::GetIO().MouseDown[button] = down; }
    void key(int glfwKey, bool down) { ImGui::GetIO().KeysDown[glfwKey] = down; }
    void ctrl(bool down) { ImGui::GetIO().KeyCtrl = down; }
    void typeText(const char* utf8) { ImGui::GetIO().AddInputCharactersUTF8(utf8); }

    // Makes the next press a single click whatever came before.
    void forgetClicks();
    // A left click at a point: pressed in one frame, released in the next.
    void click(ImVec2 at, const std::function<void()>& body);
    // Two clicks within the double-click time.
    void doubleClick(ImVec2 at, const std::function<void()>& body);
    // Presses at `from`, moves in steps of `step` pixels along x for `steps` frames, releases.
    // Returns how many of the frames reported true through `changed` (set by the body).
    void drag(ImVec2 from, float dx, int steps, const std::function<void()>& body);
    // Ctrl + click: a drag or slider field turns into its text input, its text selected.
    void ctrlClick(ImVec2 at, const std::function<void()>& body);
    // Ctrl + click on a drag or slider field (its text input), replaces its text with `text`
    // and presses Enter.
    void typeIntoField(ImVec2 at, const char* text, const std::function<void()>& body);
    // The text a drag or slider field shows, read from its text input (Ctrl + click), which is
    // then left with Escape (no change).
    std::string fieldText(ImVec2 at, const std::function<void()>& body);
    // The text one frame of the body shows, as ImGui's log captures it (tree nodes down to
    // `autoOpenDepth` opened for the log; -1 is ImGui's default).
    std::string shownText(const std::function<void()>& body, int autoOpenDepth = -1);
    // A key pressed in one frame and released in the next.
    void pressKey(int glfwKey, const std::function<void()>& body);
    // Activates the item with this ID as a click would (ImGui's remote activation), over two
    // frames.
    void activate(ImGuiID id, const std::function<void()>& body);
    // Opens the combo with this ID and chooses its item `index`, whose text is `item`.
    void chooseComboItem(ImGuiID combo, int index, const char* item, const std::function<void()>& body);

    // The test window, and an ID as the widgets inside it compute it under the given ID scopes.
    static ImGuiWindow* window();
    static ImGuiID idInWindow(const char* windowName, std::initializer_list<const char*> scopes);
    // Whether a tooltip is showing after the last frame.
    static bool tooltipShown();

private:
    ImVec2 windowSize_{kWindowWidth, kWindowHeight};
};

// An engine as the widgets use it: data only (no window, no services). `projectPath` sets the
// project's folder; the application settings start as defaults.
Engine make_widget_test_engine(const std::string& programDirectory = "/opt/mirn/", const std::string& projectPath = "");

}  // namespace Mirn::TestUtil
