/*
 * Drives Dear ImGui without a renderer: every input helper writes mouse, key or text state into
 * ImGuiIO, then runs the caller's body through frame(), where NewFrame picks that state up. The
 * body is therefore called once per frame, several times in one gesture, and must submit the same
 * widgets each time. State lives in ImGui's global current context, which the constructor prepares
 * and the destructor destroys. IDs and popups are looked up by window name, so a frame must have
 * drawn them first.
 */
#include "gui/imgui_harness.h"

#include <GLFW/glfw3.h>

#include "engine/engine_config.h"

namespace Mirn::TestUtil {

ImGuiHarness::ImGuiHarness() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no layout file from tests
    io.DisplaySize = ImVec2(1280, 800);
    // ImGui's clock advances by this much per frame, so click timing depends on frame counts and
    // not on real time.
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // NewFrame asserts that the atlas is built.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // builds the atlas
    // The keys the widgets read, by GLFW code as the program's back-end maps them.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    // Letters that text fields combine with Ctrl: select all, copy, paste, cut.
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
}

// Destroys whichever context is current, so two harnesses must not be alive at once.
ImGuiHarness::~ImGuiHarness() { ImGui::DestroyContext(); }

std::string ImGuiHarness::shownText(const std::function<void()>& body, int autoOpenDepth) {
    std::string text;
    frame([&] {
        ImGui::LogToBuffer(autoOpenDepth);
        body();
        // Copied here because LogFinish clears the buffer, and the window's End would finish the
        // log too.
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    return text;
}

void ImGuiHarness::frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(windowSize_);
    ImGui::Begin(kWindowName, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
}

void ImGuiHarness::frames(int count, const std::function<void()>& body) {
    for (int i = 0; i < count; ++i) frame(body);
}

// Earlier clicks at the same spot would turn the next press into a double click.
void ImGuiHarness::forgetClicks() {
    // Far enough in the past that the next press falls outside the double-click time.
    for (double& time : ImGui::GetIO().MouseClickedTime) time = -1e9;
}

void ImGuiHarness::click(ImVec2 at, const std::function<void()>& body) {
    forgetClicks();
    mouseMove(at);
    // A frame with the button still up, so that the window exists and is hovered before the press.
    frame(body);
    mouseButton(true);
    frame(body);
    mouseButton(false);
    frame(body);
}

void ImGuiHarness::doubleClick(ImVec2 at, const std::function<void()>& body) {
    forgetClicks();
    mouseMove(at);
    frame(body);
    // The second press comes two frames after the first, about 0.033 s, within ImGui's default
    // limit of 0.30 s.
    for (int i = 0; i < 2; ++i) {
        mouseButton(true);
        frame(body);
        mouseButton(false);
        frame(body);
    }
}

void ImGuiHarness::drag(ImVec2 from, float dx, int steps, const std::function<void()>& body) {
    forgetClicks();
    mouseMove(from);
    frame(body);
    mouseButton(true);
    frame(body);
    for (int i = 1; i <= steps; ++i) {
        // Offsets count from the start point: from x = 200 with dx 10 and 5 steps the mouse visits
        // 210 to 250 and is released at 250.
        mouseMove(ImVec2(from.x + dx * static_cast<float>(i), from.y));
        frame(body);
    }
    mouseButton(false);
    frame(body);
}

void ImGuiHarness::ctrlClick(ImVec2 at, const std::function<void()>& body) {
    forgetClicks();
    mouseMove(at);
    frame(body);
    ctrl(true);
    mouseButton(true);
    frame(body);
    mouseButton(false);
    frame(body);
    // Text fields ignore typed characters while Ctrl is held, so it must be up before typeText's
    // input is read.
    ctrl(false);
}

void ImGuiHarness::typeIntoField(ImVec2 at, const char* text, const std::function<void()>& body) {
    ctrlClick(at, body);
    typeText(text);  // the field's text is selected: typing replaces it
    frame(body);
    pressKey(GLFW_KEY_ENTER, body);
}

std::string ImGuiHarness::fieldText(ImVec2 at, const std::function<void()>& body) {
    ctrlClick(at, body);
    const ImGuiInputTextState& state = GImGui->InputTextState;
    // ImGui keeps the last text field's state after it closes, so the ID must match the active
    // item; otherwise the result is empty. InitialTextA is the text from when the field was
    // opened, copied before Escape ends the edit.
    std::string text = state.ID == ImGui::GetActiveID() && state.InitialTextA.Size > 0 ? state.InitialTextA.Data : "";
    pressKey(GLFW_KEY_ESCAPE, body);
    return text;
}

void ImGuiHarness::pressKey(int glfwKey, const std::function<void()>& body) {
    key(glfwKey, true);
    frame(body);
    // Without a frame with the key up, a second press would count as the same one held down.
    key(glfwKey, false);
    frame(body);
}

void ImGuiHarness::activate(ImGuiID id, const std::function<void()>& body) {
    // Only a request: the next NewFrame takes it up and the item reacts while the body draws it.
    ImGui::ActivateItem(id);
    frame(body);
    frame(body);
}

void ImGuiHarness::chooseComboItem(ImGuiID combo, int index, const char* item, const std::function<void()>& body) {
    activate(combo, body);
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    // A closed popup's window still exists, so Active is checked too. Nothing is chosen in this
    // case and the caller is not told.
    if (popup == nullptr || !popup->Active) return;
    // An item scrolled out of the popup cannot be activated: scroll it into view first (items
    // are one text line with spacing apart).
    ImGui::SetScrollY(popup, static_cast<float>(index) * ImGui::GetTextLineHeightWithSpacing());
    // The scroll takes effect when the popup is next drawn. With lines of 13 + 4 pixels, item 10
    // asks for 170.
    frame(body);
    // ImGui 1.86 scopes combo item i by the int i.
    activate(ImHashStr(item, 0, ImHashData(&index, sizeof index, popup->ID)), body);
}

ImGuiWindow* ImGuiHarness::window() { return ImGui::FindWindowByName(kWindowName); }

ImGuiID ImGuiHarness::idInWindow(const char* windowName, std::initializer_list<const char*> scopes) {
    ImGuiWindow* target = ImGui::FindWindowByName(windowName);
    ImGuiID id = target ? target->ID : 0;
    // Each scope's hash seeds the next, as nested PushID calls do, so order matters. An unknown
    // window starts from 0 and gives an ID that does not belong to it.
    for (const char* scope : scopes) id = ImHashStr(scope, 0, id);
    return id;
}

bool ImGuiHarness::tooltipShown() {
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    // The window outlives the tooltip, so finding it is not enough.
    return tooltip && tooltip->Active;
}

Engine make_widget_test_engine(const std::string& programDirectory, const std::string& projectPath) {
    EngineConfig config;
    config.programDirectory = programDirectory;
    config.projectPath = projectPath;
    return Engine::New::createWith(config);
}

}  // namespace Mirn::TestUtil
