/*
 * Draws the SRT settings and statistics in immediate mode: each call lays out its widgets from the
 * values passed in, and nothing is kept between frames. Edits go straight into the caller's
 * settings, and the returned flag tells that something changed. Enumeration combos come here from
 * the header's template, which passes an index and a name callback through an untyped pointer.
 */
#include "modules/gstreamer/gstreamer_gui.h"

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "modules/gstreamer/gstreamer_display_names.h"
#include "utils/str.h"

namespace Mirn {
namespace detail {

// Keeps the GUI library's header out of the template's header; note that the count moves to the
// end of the argument list.
bool draw_index_combo(const char* label, int* index, int32_t count, const char* (*name)(void*, int), void* user) {
    return MirnCombo(label, index, name, user, count);
}

}  // namespace detail

namespace {

// The combos offer values 0 to 3, so an enumerator numbered 4 stays unlisted until its count is
// raised.
constexpr int32_t kSrtConnectionModeCount = 4;
constexpr int32_t kSrtKeyLengthCount = 4;

// A byte count line; left out when the size cannot be written.
void byte_line(const char* format, uint64_t bytes) {
    char text[64];
    if (format_byte_size(text, sizeof text, bytes)) label(format, text);
}

}  // namespace

std::string grouped_count(int64_t value) {
    if (value >= 0) return format_thousands(static_cast<uint64_t>(value));
    // Negating in unsigned arithmetic keeps the lowest int64_t defined, where -value would
    // overflow; -1234567 becomes 1234567 and prints as "-1,234,567".
    return "-" + format_thousands(0 - static_cast<uint64_t>(value));
}

bool draw_srt_settings(Config::SrtSettings& settings, Config::NvdecCodec* codec) {
    using Mode = Config::SrtConnectionMode;
    bool changed = draw_enum_combo("Connection Mode", settings.connection_mode, kSrtConnectionModeCount,
                                   srt_connection_mode_display_name);
    // Keep "|=" with the widget on the right: "changed || draw(...)" would skip drawing the widget
    // in a frame where an earlier one changed.
    if (codec != nullptr) changed |= draw_enum_combo("Codec", *codec, kVideoCodecCount, video_codec_display_name);
    // Read after the combo has written its choice, so the fields below match the new mode within
    // the same frame.
    const Mode mode = settings.connection_mode;
    if (mode == Mode::caller || mode == Mode::rendezvous) {
        changed |= MirnInputText("Destination URI", settings.server_uri, ImGuiInputTextFlags_CharsNoBlank);
    }
    if (mode == Mode::caller) changed |= checkbox("Specify Local Address (As Caller)", &settings.local_on_caller);
    // A caller gets the local fields only once the checkbox above is ticked; a listener and a
    // rendezvous get them regardless of local_on_caller.
    if (mode == Mode::listener || mode == Mode::rendezvous || (mode == Mode::caller && settings.local_on_caller)) {
        changed |= MirnInputText("Local Address", settings.local_address, ImGuiInputTextFlags_CharsNoBlank);
        changed |= MirnDragInt("Listen Port", &settings.listen_port, 0.04f, 0, 0, "%d");
    }
    changed |= MirnInputText("Stream ID", settings.stream_id);
    changed |= draw_enum_combo("Encryption", settings.key_length, kSrtKeyLengthCount, srt_key_length_display_name);
    // Choosing no encryption only hides the field: the stored passphrase stays in the settings and
    // shows up again with a key length.
    if (settings.key_length != Config::SrtKeyLength::no_key) {
        changed |= MirnInputText("Passphrase", settings.key, ImGuiInputTextFlags_Password);
    }
    return changed;
}

void draw_srt_statistics(const SrtStatistics& s) {
    label("SRT Statistics:");
    ImGui::Indent();
    label("Negotiated latency: %d ms", s.negotiatedLatencyMs);
    label("Round-trip time: %.01f ms", s.rttMs);
    // The flag is inverted: zero means the block is present. Each block undoes its own indent, so
    // skipping one leaves the layout balanced.
    if (s.senderAbsent == 0) {
        label("Tx:");
        ImGui::Indent();
        label("Packets sent: %s", grouped_count(s.packetsSent).c_str());
        label("Packets sent lost: %s", grouped_count(s.packetsSentLost).c_str());
        label("Packets retransmitted: %s", grouped_count(s.packetsRetransmitted).c_str());
        byte_line("Data sent: %s", s.bytesSent);
        byte_line("Bytes retransmitted: %s", s.bytesRetransmitted);
        label("Packets sent dropped: %s", grouped_count(s.packetsSentDropped).c_str());
        label("Send rate: %.02f Mbps", s.sendRateMbps);
        ImGui::Unindent();
    }
    if (s.receiverAbsent == 0) {
        label("Rx:");
        ImGui::Indent();
        label("Packets received: %s", grouped_count(s.packetsReceived).c_str());
        label("Packets received lost: %s", grouped_count(s.packetsReceivedLost).c_str());
        label("Packet ACK sent: %s", grouped_count(s.packetAckSent).c_str());
        label("Packet NACK sent: %s", grouped_count(s.packetNackSent).c_str());
        byte_line("Data received: %s", s.bytesReceived);
        label("Receive rate: %.02f Mbps", s.receiveRateMbps);
        ImGui::Unindent();
    }
    ImGui::Unindent();
}

}  // namespace Mirn
