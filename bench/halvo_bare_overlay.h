#pragma once
// The anchor of the Halvo overlay benchmarks: Dear ImGui drawing what the operator's overlay
// draws, in a bare context of its own, as plainly and cheaply as ImGui allows. The same two
// windows (a 40-high top bar over the full width with its menu button, and the stop button when
// there is a control session; the 400-wide side panel below it), the same style and fonts (set
// up once, as the overlay sets up its own), the same table (three fixed columns, striped rows of
// 40, only the scrolled-in rows laid out) and the same cells: the name in white, then the eye
// and a "Connect" (grey and inert while a control session is up) or the end button. What the
// overlay works out each frame (the sorted rows, which vehicles are in use) is handed in ready,
// and nothing talks to a host: the input is fixed, the pointer outside the window.
//
// Needs a current OpenGL 3.3 context (the painter is ImGui's own OpenGL 3 back-end).

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_plugin/player/connection_ui/fonts/fonts.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/glyphs.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/style.h"

namespace Mirn::Bench {

struct BareRow {
    std::string name;
    bool used = false;  // the end button instead of the eye and "Connect"
};

struct BareOverlayContent {
    std::vector<BareRow> rows;  // in the order shown
    bool controlling = false;   // a control session: the stop button, and every "Connect" inert
};

class BareOverlay {
public:
    BareOverlay(float width, float height, BareOverlayContent content) : width_(width), height_(height), content_(std::move(content)) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().IniFilename = nullptr;
        halvo_plugin::apply_style();
        fonts_ = halvo_plugin::install_fonts(halvo_plugin::load_fonts());
        ImGui_ImplOpenGL3_Init("#version 330 core");
        ImGui::SetCurrentContext(previous);
    }
    ~BareOverlay() {
        ImGui::SetCurrentContext(context_);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(nullptr);
    }
    BareOverlay(const BareOverlay&) = delete;
    BareOverlay& operator=(const BareOverlay&) = delete;

    ImGuiContext* context() const { return context_; }

    // One frame built and painted (the caller waits for the GL work if it wants it timed).
    void frame() {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width_, height_);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        topBar();
        sidePanel();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        ImGui::SetCurrentContext(previous);
    }

private:
    static constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                                    ImGuiWindowFlags_NoScrollWithMouse;
    static constexpr float kTopBar = 40.0f, kPanelWidth = 400.0f, kRow = 40.0f;

    ImFont* font(halvo_plugin::TextStyle style) const { return fonts_[static_cast<size_t>(style)]; }

    static bool begin(const char* name, ImVec2 position, ImVec2 size, ImVec2 padding) {
        ImGui::SetNextWindowPos(position);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        const bool shown = ImGui::Begin(name, nullptr, kPanelFlags);
        ImGui::PopStyleVar(2);
        return shown;
    }

    void topBar() {
        if (begin("bar", ImVec2(0, 0), ImVec2(width_, kTopBar), ImVec2(1, 5))) {
            ImGui::PushFont(font(halvo_plugin::TextStyle::Heading));
            const float y = (kTopBar - ImGui::GetFrameHeight()) * 0.5f;
            ImGui::SetCursorPosY(y);
            ImGui::Button(halvo_plugin::glyph::kMenu);
            if (content_.controlling) {
                const float w = ImGui::CalcTextSize(halvo_plugin::glyph::kStopCircle).x + ImGui::GetStyle().FramePadding.x * 2;
                ImGui::SameLine(width_ - 1 - w);
                ImGui::SetCursorPosY(y);
                ImGui::Button(halvo_plugin::glyph::kStopCircle);
            }
            ImGui::PopFont();
        }
        ImGui::End();
    }

    void sidePanel() {
        if (begin("panel", ImVec2(0, kTopBar), ImVec2(kPanelWidth, height_ - kTopBar), ImVec2(2, 10))) table();
        ImGui::End();
    }

    // Puts the next item of `height` in the middle of the row that starts at `top`.
    static void centre(float top, float height) {
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (kRow - height) * 0.5f));
    }

    void table() {
        const auto& rows = content_.rows;
        const float height = std::min(800.0f, static_cast<float>(rows.size()) * kRow);
        if (!ImGui::BeginTable("t", 3, ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit, ImVec2(0, height))) return;
        ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 300);
        ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, 32);
        ImGui::TableSetupColumn("c", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
        const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
        ImFont* button = font(halvo_plugin::TextStyle::Button);
        ImFont* body = font(halvo_plugin::TextStyle::Body);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float buttonHeight = button->FontSize + style.FramePadding.y * 2;
        const float connectWidth = button->CalcTextSizeA(button->FontSize, FLT_MAX, 0, "Connect").x + style.FramePadding.x * 2;
        const float endWidth =
            button->CalcTextSizeA(button->FontSize, FLT_MAX, 0, halvo_plugin::glyph::kStopCircle).x + style.FramePadding.x * 2;
        const ImVec4 fill = style.Colors[ImGuiCol_Button];
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), kRow);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const BareRow& row = rows[static_cast<size_t>(i)];
                ImGui::TableNextRow(0, kRow);
                if (i % 2 == 0) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, stripe);
                ImGui::PushID(i);
                ImGui::TableSetColumnIndex(0);
                const float top = ImGui::GetCursorScreenPos().y - style.CellPadding.y;
                ImGui::PushFont(button);
                centre(top, button->FontSize);
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
                ImGui::TextUnformatted(row.name.data(), row.name.data() + row.name.size());
                ImGui::PopStyleColor();
                ImGui::PopFont();
                ImGui::TableSetColumnIndex(1);
                if (!row.used) {
                    ImGui::PushFont(body);
                    centre(top, body->FontSize + style.FramePadding.y * 2);
                    ImGui::Button(halvo_plugin::glyph::kEye);
                    ImGui::PopFont();
                }
                ImGui::TableSetColumnIndex(2);
                ImGui::PushFont(button);
                centre(top, buttonHeight);
                const float width = row.used ? endWidth : connectWidth;
                const float free = ImGui::GetContentRegionAvail().x - width;
                if (free > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free);
                if (row.used) {
                    ImGui::Button(halvo_plugin::glyph::kStopCircle);
                } else if (content_.controlling) {
                    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(160, 160, 160, 255));
                    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
                    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
                    ImGui::Button("Connect");
                    ImGui::PopStyleColor(3);
                } else {
                    ImGui::Button("Connect");
                }
                ImGui::PopFont();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }

    float width_, height_;
    BareOverlayContent content_;
    ImGuiContext* context_ = nullptr;
    halvo_plugin::TextStyleFonts fonts_{};
};

}  // namespace Mirn::Bench
