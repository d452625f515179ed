#include "plugins/halvo/halvo_plugin/player/connection_ui/connection_window.h"

#include <algorithm>
#include <imgui.h>

#include "plugins/halvo/halvo_plugin/player/connection_ui/glyphs.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/vehicle_table.h"

namespace Mirn::halvo_plugin {

namespace {

using halvo_shared::VehicleInformation;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// A fixed panel: its place and size, its margins inside, the panel fill and a one-unit edge.
bool begin_panel(const char* name, ImVec2 position, ImVec2 size, ImVec2 margins) {
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    const bool shown = ImGui::Begin(name, nullptr, kPanelFlags);
    ImGui::PopStyleVar(2);
    return shown;
}

void heading_font(const OverlayFrame& frame) {
    if (ImFont* font = frame.fonts[static_cast<size_t>(TextStyle::Heading)]) ImGui::PushFont(font);
}
void pop_heading_font(const OverlayFrame& frame) {
    if (frame.fonts[static_cast<size_t>(TextStyle::Heading)] != nullptr) ImGui::PopFont();
}

// The stop button: every control session ends (when there is a client to tell), the control
// wishes go, the side panel opens and the project is closed.
void stop_control(OverlayFrame& frame) {
    OperatorView& view = frame.view;
    if (halvo_client::HalvoClient* client = client_of(view)) {
        for (Connection& connection : view.controlConnections) connection.disconnect(frame.update, client);
    }
    view.sidePanelOpen = true;
    view.wantedControl.clear();
    frame.update.close_project();
}

}  // namespace

void order_by_name(const std::vector<VehicleInformation>& vehicles, std::vector<const VehicleInformation*>& rows) {
    rows.clear();
    for (const VehicleInformation& vehicle : vehicles) rows.push_back(&vehicle);
    const auto byName = [](const VehicleInformation* a, const VehicleInformation* b) { return a->name < b->name; };
    // The service's list usually comes sorted already; the stable sort would only confirm it.
    if (!std::is_sorted(rows.begin(), rows.end(), byName)) std::stable_sort(rows.begin(), rows.end(), byName);
}

void draw_connection_window(OverlayFrame& frame) {
    order_by_name(frame.view.vehicles, frame.rows);
    draw_top_bar(frame);
    draw_side_panel(frame, frame.rows);
}

void draw_top_bar(OverlayFrame& frame) {
    OperatorView& view = frame.view;
    const Sdk::GuiArea& area = frame.area;
    const ImVec2 margins(1, 5);
    if (begin_panel("halvo_top_bar", ImVec2(area.x, area.y), ImVec2(area.width, kTopBarHeight), margins)) {
        heading_font(frame);
        const float buttonHeight = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
        const float rowY = std::max(margins.y, (kTopBarHeight - buttonHeight) * 0.5f);
        ImGui::SetCursorPosY(rowY);
        if (ImGui::Button(glyph::kMenu)) view.sidePanelOpen = !view.sidePanelOpen;
        if (!view.controlConnections.empty() || !view.wantedControl.empty()) {
            const float width = ImGui::CalcTextSize(glyph::kStopCircle).x + ImGui::GetStyle().FramePadding.x * 2;
            ImGui::SameLine(std::max(0.0f, area.width - margins.x - width));
            ImGui::SetCursorPosY(rowY);
            if (ImGui::Button(glyph::kStopCircle)) stop_control(frame);
        }
        pop_heading_font(frame);
    }
    ImGui::End();
}

void draw_side_panel(OverlayFrame& frame, std::span<const VehicleInformation* const> rows) {
    // The slide: towards open or closed by the frame's share of the slide time.
    const float step = std::max(ImGui::GetIO().DeltaTime, 0.0f) / kSidePanelSlideSeconds;
    float& openness = frame.sidePanelOpenness;
    openness = frame.view.sidePanelOpen ? std::min(1.0f, openness + step) : std::max(0.0f, openness - step);
    if (openness <= 0.0f) return;  // closed: absent

    const Sdk::GuiArea& area = frame.area;
    const ImVec2 position(area.x, area.y + kTopBarHeight);
    const ImVec2 size(kSidePanelWidth * openness, std::max(1.0f, area.height - kTopBarHeight));
    if (begin_panel("halvo_side_panel", position, size, ImVec2(2, 10)) && openness >= 1.0f) {
        draw_vehicle_table(frame, rows);  // while it moves it is drawn empty
    }
    ImGui::End();
}

}  // namespace Mirn::halvo_plugin
