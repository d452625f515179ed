#include "plugin_sdk_gui/gui_frame.h"

#include <algorithm>
#include <backends/imgui_impl_opengl3.h>
#include <cfloat>
#include <cstring>
#include <imgui.h>
#include <vector>

#include "plugin_sdk/host_functions.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk_gui/gui_input.h"

namespace Mirn::Sdk {

namespace {

constexpr const char* kTarget = "mirn_plugin_sdk::gui";
// Where the GUI's area starts while the host's editing interface is shown: beside its sidebar,
// below its menu bar (GUI units).
constexpr float kHostSidebarWidth = 400.0f;
constexpr float kHostMenuBarHeight = 24.0f;

// The scene-parameter requests the frame asks: whether the pointer is over the host's own GUI
// (kind 6) and whether that GUI is shown (kind 22). Record: {i32 kind, next at 8, u8 answer at 16}.
constexpr int32_t kIsOverGui = 6;
constexpr int32_t kGuiVisible = 22;

bool scene_flag(const UpdateParams& update, int32_t kind) {
    auto query = update.host().plugin_get_scene_param();
    if (!query) return false;
    alignas(8) uint8_t request[32] = {};
    std::memcpy(request, &kind, sizeof kind);
    if (query(request) != 0) return false;
    return request[16] != 0;
}

std::vector<WindowEvent> window_events(const UpdateParams& update) {
    std::vector<WindowEvent> events;
    auto fn = update.host().window_events();
    int32_t count = 0;
    if (!fn(nullptr, &count) || count <= 0) return events;
    events.resize(static_cast<size_t>(count));
    if (!fn(events.data(), &count)) return {};
    events.resize(static_cast<size_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(events.size()))));
    return events;
}

}  // namespace

struct PluginGui::Impl {
    ImGuiContext* context = nullptr;
    bool painter = false;
    bool ready = false;             // a frame was built since the last paint
    bool pointerOverGui = false;    // after the last frame
    ImVec2 origin{0, 0};            // of the last frame's area, GUI units
    ImVec2 size{0, 0};
    float scale = 1.0f;             // pixels per GUI unit at the last frame
    ImVec2 lastPointer{-FLT_MAX, -FLT_MAX};
    GuiPointerButtons buttons;

    ~Impl() {
        if (context == nullptr) return;
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context);
        if (painter) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous == context ? nullptr : previous);
    }
};

namespace {

std::unique_ptr<PluginGui::Impl> new_context() {
    auto impl = std::make_unique<PluginGui::Impl>();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl->context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the plug-in's GUI is written beside the program
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    set_glfw_key_map();
    ImGui::SetCurrentContext(previous);
    return impl;
}

}  // namespace

PluginGui PluginGui::New::create(const InitParams& init) {
    // gl_loader answers the host's GL function loader; without one there is no graphics context.
    // That ends only the GUI, not the plug-in's callback: the plug-in goes on without it.
    const auto loader = init.host().gl_loader();
    if (!loader || loader() == nullptr) {
        MIRN_SDK_ERROR(kTarget, "Failed to create the plug-in GUI: the host has no graphics context");
        return {};
    }
    std::unique_ptr<Impl> impl = new_context();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(impl->context);
    // The OpenGL 3 back-end of the image's own copy, with its own GL loader (it opens the
    // process's libGL, the one the host's context was made with).
    const bool started = ImGui_ImplOpenGL3_Init("#version 330 core");
    ImGui::SetCurrentContext(previous);
    if (!started) {
        MIRN_SDK_ERROR(kTarget, "Failed to create the plug-in GUI: its OpenGL painter did not start");
        return {};
    }
    impl->painter = true;
    return PluginGui(std::move(impl));
}

PluginGui PluginGui::New::createWithoutPainter() { return PluginGui(new_context()); }

PluginGui::PluginGui() = default;
PluginGui::PluginGui(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PluginGui::PluginGui(PluginGui&&) noexcept = default;
PluginGui& PluginGui::operator=(PluginGui&&) noexcept = default;
PluginGui::~PluginGui() = default;

ImGuiContext* PluginGui::context() const { return impl_ ? impl_->context : nullptr; }
bool PluginGui::hasPainter() const { return impl_ && impl_->painter; }
bool PluginGui::frameReady() const { return impl_ && impl_->ready; }

PluginGuiScope::PluginGuiScope(const PluginGui& gui) : previous_(ImGui::GetCurrentContext()) {
    if (gui) ImGui::SetCurrentContext(gui.context());
}
PluginGuiScope::~PluginGuiScope() { ImGui::SetCurrentContext(previous_); }

void run_frame(PluginGui& gui, const UpdateParams& update, GuiFrameFn draw, void* user) {
    if (!gui) return;
    PluginGui::Impl& s = *gui.impl();
    const PluginGuiScope scope(gui);
    ImGuiIO& io = ImGui::GetIO();

    // The pointer over the GUI (as the last frame left it) keeps the host's camera still.
    if (s.pointerOverGui) update.host().inhibit_mouse_look()();

    HostViewportInfo view{};
    update.host().viewport_info()(&view);
    const bool overHostGui = scene_flag(update, kIsOverGui);
    const bool hostGuiVisible = scene_flag(update, kGuiVisible);
    s.scale = view.scale[0] > 0 ? view.scale[0] : 1.0f;
    s.origin = hostGuiVisible ? ImVec2(kHostSidebarWidth, kHostMenuBarHeight) : ImVec2(0, 0);
    s.size = ImVec2(static_cast<float>(std::max(1, view.width)) / s.scale, static_cast<float>(std::max(1, view.height)) / s.scale);
    const ImVec2 size = s.size;
    io.DisplaySize = ImVec2(s.origin.x + size.x, s.origin.y + size.y);
    io.DisplayFramebufferScale = ImVec2(s.scale, s.scale);
    const double dt = update.delta_time();
    io.DeltaTime = dt > 0 ? static_cast<float>(dt) : 1.0f / 60.0f;

    if (overHostGui) {
        // The host's own GUI has the pointer: this frame gets neither pointer nor window events.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        s.lastPointer = io.MousePos;
        std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
        s.buttons = {};
    } else {
        float fraction[2] = {0, 0};
        update.host().mouse_pos()(fraction);
        const ImVec2 pointer(s.origin.x + fraction[0] * size.x, s.origin.y + fraction[1] * size.y);
        if (pointer.x != s.lastPointer.x || pointer.y != s.lastPointer.y) io.MousePos = pointer;
        s.lastPointer = pointer;
        const std::vector<WindowEvent> events = window_events(update);
        apply_window_events(events, s.buttons);
    }

    // The painter's device objects (font texture included) before the frame records the texture.
    if (s.painter) ImGui_ImplOpenGL3_NewFrame();
    else if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    ImGui::NewFrame();
    draw(user);
    ImGui::Render();
    s.pointerOverGui = io.WantCaptureMouse;
    s.ready = true;
}

GuiArea gui_area(const PluginGui& gui) {
    if (!gui) return {};
    const PluginGui::Impl& s = *gui.impl();
    return GuiArea{s.origin.x, s.origin.y, s.size.x, s.size.y};
}

bool paint_frame(PluginGui& gui, const DrawParams& draw) {
    if (!gui) return false;
    PluginGui::Impl& s = *gui.impl();
    if (!s.ready) return false;
    s.ready = false;
    if (!s.painter) return false;
    const PluginGuiScope scope(gui);
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid) return false;
    // The painter draws into the target from its corner: the area's origin is put on the view's
    // top-left corner (the view's rectangle is in the target's pixels, y from the bottom).
    const MirnPluginDrawParams& r = *draw.record();
    const float width = r.viewport_width > 0 ? static_cast<float>(r.viewport_width) : (data->DisplaySize.x - s.origin.x) * s.scale;
    const float height = r.viewport_height > 0 ? static_cast<float>(r.viewport_height) : (data->DisplaySize.y - s.origin.y) * s.scale;
    const float targetWidth = r.window_width > 0 ? static_cast<float>(r.window_width) : width;
    const float targetHeight = r.window_height > 0 ? static_cast<float>(r.window_height) : height;
    const float top = targetHeight - static_cast<float>(r.viewport_y) - height;
    data->DisplayPos = ImVec2(s.origin.x - static_cast<float>(r.viewport_x) / s.scale, s.origin.y - top / s.scale);
    data->DisplaySize = ImVec2(targetWidth / s.scale, targetHeight / s.scale);
    data->FramebufferScale = ImVec2(s.scale, s.scale);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    return true;
}

}  // namespace Mirn::Sdk
