#pragma once
// The state of one "MCP Gui" entity and its per-frame status overlay: the vehicle status that the
// control pipeline plug-in publishes as named shared data ("vehicle_mcp_size", then
// "vehicle_mcp") is read and decoded afresh every frame, kept while the size key is missing,
// cleared when the record is missing or unreadable; from it a latency panel is drawn at the
// bottom centre of the view and one label at each scene entity that a user-data member names.
// The panel's figures are kept while the record ages or the vehicle falls silent, but past a
// bound they show greyed with their age ("12 ms, 3 s ago").
//
// Threads: the update callback's (the gui callback edits `style` between updates of the same
// entity, on the same thread). Heavy header (the records' JSON type): the plug-in's own sources only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/mcp/mcp_shared/records.h"
#include "projs/mirn_mui/src/ui.h"

namespace Mirn::Sdk {
class UpdateParams;
}

namespace Mirn::McpGui {

// One user-data member of the cached record as its label shows it.
struct MemberLabel {
    std::string name;
    std::string text;  // the value as compact JSON
};

struct McpGui {
    std::optional<mcp::VehicleMcpShared> vehicle_status;
    // The record bytes `vehicle_status` was decoded from (nothing when it was cleared) and its
    // first vehicle's user-data members: an unchanged record is neither decoded nor printed again.
    std::optional<std::vector<uint8_t>> status_bytes;
    std::vector<MemberLabel> member_labels;
    // When the record was last seen freshly published (this frame or the one before, by the
    // host's frame count): its figures age from then on, and show as stale past the bound.
    std::optional<std::chrono::steady_clock::time_point> record_fresh_at;
    Mui::Style style;
    std::unique_ptr<Mui::Context> context;
    // Shows the latency panel when true (the stored flag keeps this polarity).
    bool disable_latency_gui = true;
};

// Reads the shared record into the cache (see above).
void read_vehicle_status(McpGui& gui, const Sdk::UpdateParams& update);
// Draws the panel and labels from the cache.
void draw_overlay(McpGui& gui, const Sdk::UpdateParams& update);

inline void run_overlay(McpGui& gui, const Sdk::UpdateParams& update) {
    read_vehicle_status(gui, update);
    draw_overlay(gui, update);
}

}  // namespace Mirn::McpGui
