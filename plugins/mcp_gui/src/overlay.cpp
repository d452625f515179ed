#include "plugins/mcp_gui/src/overlay.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "plugin_sdk/params.h"
#include "plugins/mcp/mcp_shared/stale.h"

namespace Mirn::McpGui {
namespace {

constexpr uint64_t kLatencyPanelKey = 1;

// The style of the panels' content: the entity style with a small drop shadow and no spacing
// but a bottom margin.
Mui::Style content_style(const Mui::Style& entity) {
    Mui::Style s = entity;
    s.margin = Mui::Sides{0.0f, 0.05f, 0.0f, 0.0f};
    s.padding = Mui::Sides{};
    s.shadow_dir = Mui::Vec2{0.01f, -0.01f};
    s.shadow_color = Mui::Vec4{0.1f, 0.1f, 0.1f, 0.3f};
    return s;
}

int32_t font_of(const Mui::Style& s) { return s.font ? s.font->id : 0; }

// A framed group of two right-aligned rows: a caption and a value (greyed when stale).
void group(Mui::Ui& ui, const Mui::Style& entity, const char* caption, std::string value, bool stale) {
    Mui::Style rows = entity;
    rows.align = Mui::Align::Right;
    ui.frame(rows, false, std::nullopt, std::nullopt, false, [&](Mui::Ui& inner) {
        const Mui::Vec4 text = inner.style().text_color;
        const Mui::Vec4 grey{mcp::kStaleGrey[0], mcp::kStaleGrey[1], mcp::kStaleGrey[2], text.w};
        inner.label(caption, text, font_of(inner.style()));
        inner.endRow();
        inner.label(value, stale ? grey : text, font_of(inner.style()));
    });
}

// Fixed keys per member name, so each label keeps its window memory.
uint64_t label_key(const std::string& name) {
    uint64_t key = 1469598103934665603ULL;
    for (unsigned char c : name) key = (key ^ c) * 1099511628211ULL;
    return key | 2;  // never the panel's key
}

}  // namespace

void read_vehicle_status(McpGui& gui, const Sdk::UpdateParams& update) {
    // Views of the host's bytes: read before the next host call.
    const Sdk::QueryView size = update.query_data_view("vehicle_mcp_size", 4);
    if (size.error || size.bytes.size() < 4) return;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | size.bytes[static_cast<size_t>(i)];
    const Sdk::QueryView record = update.query_data_view("vehicle_mcp", n);
    if (record.error) {
        gui.vehicle_status.reset();
        gui.status_bytes.reset();
        gui.member_labels.clear();
        gui.record_fresh_at.reset();
        return;
    }
    // Published this frame or the last (whichever runs first in a frame); a record first met
    // already old ages from now.
    if (record.frames <= 1 || !gui.record_fresh_at) gui.record_fresh_at = std::chrono::steady_clock::now();
    // Decoding is a pure function of the bytes: the same bytes give the same record.
    if (gui.status_bytes && std::equal(gui.status_bytes->begin(), gui.status_bytes->end(), record.bytes.begin(),
                                       record.bytes.end())) {
        return;
    }
    gui.status_bytes.emplace(record.bytes.begin(), record.bytes.end());
    gui.vehicle_status = mcp::vehicle_mcp_shared_from_cbor(*gui.status_bytes);
    gui.member_labels.clear();
    if (!gui.vehicle_status || gui.vehicle_status->vehicle_feedback.empty()) return;
    const mcp::VehicleFeedbackState& feedback = gui.vehicle_status->vehicle_feedback.begin()->second;
    if (!feedback.vehicle_data || !feedback.vehicle_data->user_data.is_object()) return;
    for (const auto& [name, value] : feedback.vehicle_data->user_data.items())
        gui.member_labels.push_back(
            MemberLabel{name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void draw_overlay(McpGui& gui, const Sdk::UpdateParams& update) {
    if (!gui.vehicle_status || gui.vehicle_status->vehicle_feedback.empty()) return;
    const mcp::VehicleFeedbackState& feedback = gui.vehicle_status->vehicle_feedback.begin()->second;
    const Mui::Style& entity = gui.style;
    const Mui::Style content = content_style(entity);

    if (gui.disable_latency_gui) {
        Mui::Window panel;
        panel.style = entity;
        panel.placement = Mui::Placement::Bottom;
        panel.key = kLatencyPanelKey;
        // The figures are as old as the record plus the vehicle data it was made from.
        uint64_t recordAgeMs = 0;
        if (gui.record_fresh_at) {
            const auto age = std::chrono::steady_clock::now() - *gui.record_fresh_at;
            recordAgeMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
        }
        const uint64_t silentMs = feedback.ms_since_last_vehicle_data;
        const uint64_t ageMs = recordAgeMs + silentMs;
        const bool stale = mcp::is_stale(ageMs);
        // The round trip counts on from the last returned timestamp: stale, its value is the one
        // it had when the vehicle's data last came.
        uint64_t roundtrip = feedback.message_latency_roundtrip.value_or(0);
        if (stale) roundtrip = roundtrip > silentMs ? roundtrip - silentMs : 0;
        Mui::window(*gui.context, panel, update, [&](Mui::Ui& ui, const Mui::Input&) {
            ui.useStyle(content);
            group(ui, entity, "Ping Latency", mcp::with_age(std::to_string(feedback.ping_latency_ms) + " ms", ageMs),
                  stale);
            ui.separator();
            group(ui, entity, "Message roundtrip", mcp::with_age(std::to_string(roundtrip) + " ms", ageMs), stale);
        });
    }

    // One window record for all labels: only the matrix and the key differ.
    Mui::Window label;
    label.style = entity;
    label.placement = Mui::Placement::Transform;
    for (const MemberLabel& member : gui.member_labels) {
        const std::optional<MirnPluginMat4> matrix = update.entity_world_matrix(member.name);
        if (!matrix) continue;
        label.matrix = *matrix;
        label.key = label_key(member.name);
        Mui::window(*gui.context, label, update, [&](Mui::Ui& ui, const Mui::Input&) {
            ui.useStyle(content);
            ui.label(member.name, ui.style().text_color, font_of(ui.style()));
            ui.endRow();
            ui.label(member.text, ui.style().text_color, font_of(ui.style()));
        });
    }
}

}  // namespace Mirn::McpGui
