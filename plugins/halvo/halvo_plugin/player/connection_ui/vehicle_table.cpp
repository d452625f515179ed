#include "plugins/halvo/halvo_plugin/player/connection_ui/vehicle_table.h"

#include <algorithm>
#include <imgui.h>

#include "plugins/halvo/halvo_plugin/player/connection_ui/glyphs.h"

namespace Mirn::halvo_plugin {

namespace {

using halvo_shared::VehicleInformation;

constexpr float kRowHeight = 40.0f;
constexpr float kNameColumnWidth = 300.0f;
constexpr float kMonitorColumnWidth = 32.0f;
constexpr float kMaxTableHeight = 800.0f;
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kInertGrey = IM_COL32(160, 160, 160, 255);

class FontScope {
public:
    FontScope(const TextStyleFonts& fonts, TextStyle style) : pushed_(fonts[static_cast<size_t>(style)] != nullptr) {
        if (pushed_) ImGui::PushFont(fonts[static_cast<size_t>(style)]);
    }
    ~FontScope() {
        if (pushed_) ImGui::PopFont();
    }

private:
    bool pushed_;
};

// Puts the next item of `height` in the middle of the row.
void centre_vertically(float rowTop, float height) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, rowTop + std::max(0.0f, (kRowHeight - height) * 0.5f)));
}

float button_width(const char* label) { return ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2; }
float button_height() { return ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2; }

// Cell 3 lays out right to left: its one button ends at the column's right edge.
void align_right(float width) {
    const float free = ImGui::GetContentRegionAvail().x - width;
    if (free > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free);
}

bool in_use(const OperatorView& view, const VehicleInformation& vehicle) {
    return has_wanted(view.wantedControl, vehicle.name) || has_wanted(view.wantedMonitor, vehicle.name) ||
           find_by_vehicle(view.controlConnections, vehicle.id) != nullptr ||
           find_by_vehicle(view.monitorConnections, vehicle.id) != nullptr;
}

// The end button: the vehicle's first session (monitor before control) ends, its first wish of
// each kind goes, and the project is closed in every case.
void end_vehicle(OverlayFrame& frame, const VehicleInformation& vehicle) {
    OperatorView& view = frame.view;
    Connection* session = find_by_vehicle(view.monitorConnections, vehicle.id);
    if (session == nullptr) session = find_by_vehicle(view.controlConnections, vehicle.id);
    if (session != nullptr) session->disconnect(frame.update, client_of(view));
    remove_first_wanted(view.wantedControl, vehicle.name);
    remove_first_wanted(view.wantedMonitor, vehicle.name);
    frame.update.close_project();
}

void draw_row(OverlayFrame& frame, const VehicleInformation& vehicle, bool used) {
    OperatorView& view = frame.view;
    ImGui::TableSetColumnIndex(0);
    const float rowTop = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().CellPadding.y;
    {
        const FontScope font(frame.fonts, TextStyle::Button);
        centre_vertically(rowTop, ImGui::GetTextLineHeight());
        ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
        ImGui::TextUnformatted(vehicle.name.data(), vehicle.name.data() + vehicle.name.size());
        ImGui::PopStyleColor();
    }

    ImGui::TableSetColumnIndex(1);
    if (!used) {
        const FontScope font(frame.fonts, TextStyle::Body);
        centre_vertically(rowTop, button_height());
        if (ImGui::Button(glyph::kEye)) {
            view.wantedMonitor.push_back(WantedConnection::byName(vehicle.name, view.now));
            view.sidePanelOpen = false;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Monitor this vehicle");
    }

    ImGui::TableSetColumnIndex(2);
    const FontScope font(frame.fonts, TextStyle::Button);
    centre_vertically(rowTop, button_height());
    if (used) {
        align_right(button_width(glyph::kStopCircle));
        if (ImGui::Button(glyph::kStopCircle)) end_vehicle(frame, vehicle);
        return;
    }
    align_right(button_width("Connect"));
    if (vehicle.availability.is<halvo_shared::Unit<"Controlled">>() || !view.controlConnections.empty()) {
        // Grey and inert: it looks the same under the pointer and no click counts.
        const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_Button];
        ImGui::PushStyleColor(ImGuiCol_Text, kInertGrey);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
        (void)ImGui::Button("Connect");
        ImGui::PopStyleColor(3);
        return;
    }
    if (ImGui::Button("Connect")) {
        view.wantedControl.push_back(WantedConnection::byName(vehicle.name, view.now));
        view.sidePanelOpen = false;
    }
}

}  // namespace

void draw_vehicle_table(OverlayFrame& frame, std::span<const VehicleInformation* const> rows) {
    halvo_client::HalvoClient* client = client_of(frame.view);
    if (client == nullptr || !client->isAuthenticated()) return;
    client->requestVehicleList();
    if (rows.empty()) return;  // no rows, no header, nothing

    const float height = std::min(kMaxTableHeight, static_cast<float>(rows.size()) * kRowHeight);
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("halvo_vehicle_table", 3, flags, ImVec2(0, height))) return;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, kNameColumnWidth);
    ImGui::TableSetupColumn("monitor", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, kMonitorColumnWidth);
    ImGui::TableSetupColumn("connect", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
    const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
    // Only the rows in the scrolled view are laid out: the others take their 40 units unseen.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), kRowHeight);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto row = static_cast<size_t>(i);
            ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
            if (row % 2 == 0) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, stripe);  // the first, third, ...
            ImGui::PushID(i);
            // The row is worked out before any of its cells reacts to a click; only the rows
            // in view are, which the table's cost then follows.
            draw_row(frame, *rows[row], in_use(frame.view, *rows[row]));
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

}  // namespace Mirn::halvo_plugin
