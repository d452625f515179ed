/*
 * Draws the section that shows the state of the communication link and edits its settings.
 * draw_com_channel_panel opens the header, takes the link's shared data from the manager and
 * passes it to the statistics functions, then hands manager and settings to draw_advanced. The
 * shared data is only read here: single values through load(), so figures in one table can stem
 * from slightly different moments, and the per-message map under its lock. Settings are edited in
 * place, and the two send-rate settings are also passed to the manager when they change.
 */
#include "gui/panels/com_channel_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "generated_settings/project_settings.h"
#include "gui/imgui_user.h"
#include "network/com_channel_manager.h"
#include "utils/chrono.h"
#include "utils/str.h"

namespace Mirn {
namespace {

constexpr const char* kDocPage = "interface.md#com-channels";
constexpr const char* kAdvancedDocPage = "interface.md#com-channels";

// Needs an open table with at least two columns. TextUnformatted prints the value as it is, so a
// percent sign in it is not taken as a format.
void row(const char* name, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(name);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value.c_str());
}

// On true the caller owes an EndTable; on false no table is open and EndTable must not be called.
// The first column keeps its width and the second takes what is left.
bool begin_two_column_table(const char* id) {
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_RowBg)) return false;
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 240.0f);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch);
    return true;
}

void draw_local_statistics(LinkSharedData& link) {
    ImGui::TextUnformatted("Local Statistics:");
    if (begin_two_column_table("local_stats")) {
        row("Rate Tx", format_bitrate(link.txRate.load()));
        row("Rate Rx", format_bitrate(link.rxRate.load()));
        row("Tx Compression Ratio", format_string("%0.4f", link.txCompressionRatio.load()));
        // The cast makes the argument match %llu, since a 64-bit counter type may be a plain
        // unsigned long on some platforms.
        row("Packet count Tx", format_string("%llu", static_cast<unsigned long long>(link.txPackets.load())));
        row("Packet count Rx", format_string("%llu", static_cast<unsigned long long>(link.rxPackets.load())));
        ImGui::EndTable();
    }
    // The format prints an unsigned short, so the number shown stays within 0 to 65535.
    ImGui::Text("Tx sequence number: %hu", link.txSequence.load());
}

void draw_remote_statistics(LinkSharedData& link) {
    ImGui::TextUnformatted("Remote Statistics:");
    if (begin_two_column_table("remote_stats")) {
        // Only meaningful while remoteStatsTime comes from the same clock as time_now_s(): a stamp
        // of 100.0 read at 102.5 shows 2.500000 s. The age keeps growing until the stamp is
        // renewed.
        row("Age", format_string("%f s", time_now_s() - link.remoteStatsTime.load()));
        row("Tx Rate", format_bitrate(link.remoteTxRate.load()));
        row("Rx Rate", format_bitrate(link.remoteRxRate.load()));
        row("Packet count Tx", format_string("%llu", static_cast<unsigned long long>(link.remoteTxPackets.load())));
        row("Packet count Rx", format_string("%llu", static_cast<unsigned long long>(link.remoteRxPackets.load())));
        ImGui::EndTable();
    }
}

// Works on its own copy, byte by byte. The lambda takes an unsigned char because tolower is
// undefined for negative values, which the bytes of non-ASCII text would be where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string id_text(const MessageStats& s) {
    // The id is padded to eight hex digits: 0x1A2B without a name gives "(00001A2B)", and with the
    // name Pose "Pose (00001A2B)".
    return s.name.empty() ? format_string("(%08X)", s.id) : format_string("%s (%08X)", s.name.c_str(), s.id);
}

// Shows the same map twice: first as a sortable table drawn from a copy, then as one tree node per
// message drawn from the map itself. The two parts therefore hold the lock for different lengths
// of time.
void draw_message_statistics(LinkSharedData& link) {
    if (!ImGui::TreeNode("Message Statistics")) return;
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerV;
    if (ImGui::BeginTable("message_stats", 3, flags)) {
        ImGui::TableSetupColumn("Message Id", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_PreferSortDescending,
                                155.0f);
        // The default sort column. Together with the descending preference, the table starts with
        // the highest send rate on top.
        ImGui::TableSetupColumn("Avg. Tx Rate", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultSort |
                                                     ImGuiTableColumnFlags_PreferSortDescending,
                                0.5f);
        ImGui::TableSetupColumn("Avg. Rx Rate", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_PreferSortDescending,
                                0.5f);
        ImGui::TableHeadersRow();
        std::vector<MessageStats> entries;
        {
            // The entries are copied inside their own block so that the lock is given up before
            // sorting and drawing. The copy is also what gets sorted, as a map cannot be
            // reordered.
            auto map = link.messageQueueStats.lock();
            for (const auto& [id, s] : *map) entries.push_back(s);
        }
        // The specs are null for a table without the Sortable flag. The sort runs each time the
        // table is drawn, whatever SpecsDirty says, because the entries were just copied in map
        // order.
        if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsCount > 0) {
            const ImGuiTableColumnSortSpecs& spec = specs->Specs[0];
            const bool ascending = spec.SortDirection == ImGuiSortDirection_Ascending;
            // Descending swaps the operands instead of negating the result. A negated comparison
            // would be true for equal entries, which breaks the strict ordering std::sort
            // requires.
            std::sort(entries.begin(), entries.end(), [&](const MessageStats& a, const MessageStats& b) {
                switch (spec.ColumnIndex) {
                    // The first column sorts by name without regard to case, not by the number.
                    // Unnamed messages compare equal, so they stand together, first when
                    // ascending, in no fixed order among themselves.
                    case 0: return ascending ? lower(a.name) < lower(b.name) : lower(b.name) < lower(a.name);
                    case 1: return ascending ? a.avgTxRate < b.avgTxRate : b.avgTxRate < a.avgTxRate;
                    default: return ascending ? a.avgRxRate < b.avgRxRate : b.avgRxRate < a.avgRxRate;
                }
            });
            specs->SpecsDirty = false;
        }
        for (const MessageStats& s : entries) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            const std::string text = id_text(s);
            ImGui::TextUnformatted(text.c_str());
            // Repeats the full text, which the column may have cut off.
            tooltip_if_last_item_hovered("%s", text.c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::Text("%.1f Kbps", s.avgTxRate);
            ImGui::TableSetColumnIndex(2);
            ImGui::Text("%.1f Kbps", s.avgRxRate);
        }
        ImGui::EndTable();
    }
    if (ImGui::TreeNode("Message Queues")) {
        // Here the lock is held for the whole loop, since s refers into the map. Nothing called
        // inside the loop should lock this map again, and slow work in it would hold up other
        // users of the map.
        auto map = link.messageQueueStats.lock();
        for (const auto& [id, s] : *map) {
            // The label is also the node's id. The message id in it keeps two messages of the same
            // name apart, and a message that gains its name later becomes a new node, closed
            // again.
            const std::string label = s.name.empty() ? format_string("Message (%08X)", id)
                                                     : format_string("Message (%08X) \"%s\"", id, s.name.c_str());
            // A closed node has pushed nothing, so skipping the TreePop below along with the table
            // is correct.
            if (!ImGui::TreeNode(label.c_str())) continue;
            // The id can be the same for each message because the open tree node around it is part
            // of the final id.
            if (ImGui::BeginTable("stats_table", 3, ImGuiTableFlags_RowBg)) {
                ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch, 0.33f);
                ImGui::TableSetupColumn("Tx", ImGuiTableColumnFlags_WidthStretch, 0.33f);
                ImGui::TableSetupColumn("Rx", ImGuiTableColumnFlags_WidthStretch, 0.33f);
                ImGui::TableHeadersRow();
                // The array owns the formatted strings, so the c_str() pointers stay valid while
                // the rows are drawn.
                const std::pair<const char*, std::pair<std::string, std::string>> rows[] = {
                    {"Count", {format_string("%llu", static_cast<unsigned long long>(s.txCount)),
                               format_string("%llu", static_cast<unsigned long long>(s.rxCount))}},
                    {"Average Rate", {format_bitrate(s.avgTxRate), format_bitrate(s.avgRxRate)}},
                    {"Max Rate", {format_bitrate(s.maxTxRate), format_bitrate(s.maxRxRate)}},
                    {"Total Bytes", {format_bytes(s.txBytes), format_bytes(s.rxBytes)}},
                };
                for (const auto& [name, values] : rows) {
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    ImGui::TextUnformatted(name);
                    ImGui::TableSetColumnIndex(1);
                    ImGui::TextUnformatted(values.first.c_str());
                    ImGui::TableSetColumnIndex(2);
                    ImGui::TextUnformatted(values.second.c_str());
                }
                ImGui::EndTable();
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

// Packet size, queue size and the limit for invalid packets are only written to the settings here;
// no call tells the manager about them.
void draw_advanced(ComChannelManager& channels, Config::ComChannelManagerSettings& s, const WidgetServices& services) {
    if (!ImGui::TreeNode("Advanced")) return;
    const ImGuiSliderFlags clamp = ImGuiSliderFlags_AlwaysClamp;
    // AlwaysClamp holds typed values to the range as well as dragged ones. With a speed of 0.01, a
    // drag of 100 pixels changes the size by one byte.
    MirnDragInt("Max Packet Size", &s.max_packet_size, 0.01f, 256, 2047, "%i bytes", clamp);
    MirnSliderInt("Queue Size", &s.max_thread_queue_size, 1, 1024, "%d / thread", clamp);
    MirnHelpMarker(services, kAdvancedDocPage, "%s",
                   "The maximum number of messages allowed in the transmission and receive queues.");
    // checkbox has already stored the new value when it returns true, so the manager receives the
    // state after the click.
    if (checkbox("Limit Send Rate", &s.limit_send_rate)) channels.setLimitSendRate(s.limit_send_rate);
    MirnHelpMarker(services, kAdvancedDocPage, "%s", "Only affects the async send rate.");
    // The slider is drawn only while the limit is on, and appears in the same frame the box is
    // ticked. Its value stays in the settings while it is hidden.
    if (s.limit_send_rate && MirnSliderInt("Async Send Rate", &s.max_async_send_rate_hz, 1, 10000, "%d Hz", clamp)) {
        channels.setAsyncSendRate(s.max_async_send_rate_hz);
    }
    MirnDragInt("Max Invalid Packets In A Row", &s.max_invalid_packets_in_a_row, 0.1f, 1, 0x3FFFFFFF, "%d", clamp);
    ImGui::TreePop();
}

}  // namespace

void draw_com_channel_panel(ComChannelManager& channels, Config::ComChannelManagerSettings& settings,
                            const WidgetServices& services) {
    // Dear ImGui takes the id from the part starting at ###, so the visible title can change
    // without the header losing its open state. The null argument means this header has no
    // detached flag, unlike those of the sidebar. A false result returns without
    // MirnEndCollapsingHeader.
    if (!MirnCollapsingHeader("Com Channels###_com_channels", nullptr, kDocPage, &services)) return;
    LinkSharedData& link = channels.linkData();
    if (ImGui::TreeNode("Link")) {
        draw_local_statistics(link);
        ImGui::Spacing();
        ImGui::Spacing();
        draw_remote_statistics(link);
        ImGui::TreePop();
    }
    draw_message_statistics(link);
    draw_advanced(channels, settings, services);
    MirnEndCollapsingHeader();
}

}  // namespace Mirn
