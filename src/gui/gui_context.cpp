#include "gui/gui_context.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/gui_scale.h"
#include "platform/file_owner.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// The library calls the clipboard hooks without a way to reach the context, hence these.
Window* g_clipboardWindow = nullptr;
std::string g_clipboardText;  // the last text handed to the library; grows with the text

}  // namespace

const char* imgui_get_clipboard_text(void* /*userData*/) {
    if (g_clipboardWindow) g_clipboardText = g_clipboardWindow->getClipboardText();
    return g_clipboardText.c_str();
}

void imgui_set_clipboard_text(void* /*userData*/, const char* text) {
    if (g_clipboardWindow) g_clipboardWindow->setClipboardText(text);
}

GuiContext::GuiContext(Window& window) : window_(window) {}

std::unique_ptr<GuiContext> GuiContext::create(Window& window) {
    std::unique_ptr<GuiContext> gui(new GuiContext(window));
    g_clipboardWindow = &window;
    IMGUI_CHECKVERSION();
    gui->context_ = ImGui::CreateContext(nullptr);
    if (GLFWwindow* glfw = window.glfwWindow()) {
        // The window service owns the GLFW callbacks and feeds the input itself.
        ImGui_ImplGlfw_InitForOpenGL(glfw, false);
        gui->platformBackend_ = true;
    }
    ImGui_ImplOpenGL3_Init("#version 450");
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the window applies the cursor the GUI asks for
    gui->iniPath_ = app_data_dir() + "imgui.ini";
    create_directories(app_data_dir());
    Platform::make_private_file(gui->iniPath_);
    io.IniFilename = gui->iniPath_.c_str();
    // Read here with its length, not by the first frame: Dear ImGui 1.86 takes a file of length 0
    // (a first start's, made just above) for a C string and measures it past the empty block it
    // loaded it into, parsing what the heap held there as the layout.
    const std::vector<unsigned char> layout = read_entire_file(gui->iniPath_);
    const std::string text(layout.begin(), layout.end());
    ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
    io.GetClipboardTextFn = imgui_get_clipboard_text;
    io.SetClipboardTextFn = imgui_set_clipboard_text;
    set_gui_scale(window.contentScale());
    window.setGuiBackend(gui.get());
    return gui;
}

GuiContext::~GuiContext() {
    window_.setGuiBackend(nullptr);
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL3_Shutdown();
    if (platformBackend_) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context_);
    if (g_clipboardWindow == &window_) g_clipboardWindow = nullptr;
}

void GuiContext::newFrame(Vec2i windowSize, Vec2i framebufferSize, bool holdInput) {
    ImGui_ImplOpenGL3_NewFrame();  // the first frame makes the shader, buffers and font texture
    // The platform step of the frame. Dear ImGui 1.86's GLFW back-end would poll the window size,
    // focus, cursor and buttons from GLFW here, which GLFW allows only on the main thread and
    // which would bypass a remote configurator player: they come from the window service.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(windowSize.x), static_cast<float>(windowSize.y));
    if (windowSize.x > 0 && windowSize.y > 0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(framebufferSize.x) / static_cast<float>(windowSize.x),
                                            static_cast<float>(framebufferSize.y) / static_cast<float>(windowSize.y));
    }
    const double now = time_now_s();
    // The library needs a positive step; two frames within one clock tick still get one.
    io.DeltaTime = lastFrameTime_ > 0 ? static_cast<float>(std::max(now - lastFrameTime_, 1e-6)) : 1.0f / 60.0f;
    lastFrameTime_ = now;
    input_.applyBeforeFrame(io, holdInput);  // keys, characters, buttons and the pointer, in their order
    ImGui::NewFrame();
    input_.afterNewFrame(io);  // held keys repeat as the window repeats them
}

void GuiContext::render() { ImGui::Render(); }

void GuiContext::renderDrawData() {
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    if (drawRegions_ == nullptr) {
        ImGui_ImplOpenGL3_RenderDrawData(data);
        return;
    }
    // The renderer's framebuffer: the display size in pixels.
    const Vec2i framebuffer{static_cast<int32_t>(data->DisplaySize.x * data->FramebufferScale.x),
                            static_cast<int32_t>(data->DisplaySize.y * data->FramebufferScale.y)};
    drawRegions_->beginGui(gui_draw_regions(*data, framebuffer));
    ImGui_ImplOpenGL3_RenderDrawData(data);
    drawRegions_->endGui();
}

void GuiContext::keyCallback(int32_t key, int32_t /*scancode*/, int32_t action, int32_t /*mods*/) {
    input_.key(key, action);
}

// The modifiers follow the queued keys, in the order they were pressed (gui_input_queue.h).
void GuiContext::modifierKeys(bool /*shift*/, bool /*ctrl*/, bool /*alt*/, bool /*super*/) {}

void GuiContext::mouseButtonCallback(int32_t button, int32_t action, int32_t /*mods*/, double timeS) {
    input_.mouseButton(button, action, timeS);
}

void GuiContext::scrollCallback(double x, double y) { input_.wheel(static_cast<float>(x), static_cast<float>(y)); }

bool GuiContext::takeWheel(Vec2* turned) {
    *turned = input_.takeWheel();
    return true;
}

int32_t GuiContext::keyRepeats(int32_t key) { return input_.repeats(key); }

void GuiContext::charCallback(uint32_t c) { input_.character(c); }

void GuiContext::windowFocusCallback(bool focused) { ImGui::GetIO().AddFocusEvent(focused); }

void GuiContext::cursorEnterCallback(bool entered) { input_.mouseInside(entered); }

void GuiContext::cursorPosCallback(double x, double y) {
    input_.mouseMove(static_cast<float>(x), static_cast<float>(y));
}

void GuiContext::monitorCallback() {}

bool GuiContext::wantsMouse() { return ImGui::GetIO().WantCaptureMouse; }

int32_t GuiContext::mouseCursor() { return ImGui::GetMouseCursor(); }

}  // namespace Mirn
