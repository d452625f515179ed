/*
 * Converts between SRT settings and GStreamer in both directions: connection settings become a run
 * of property assignments for a pipeline text, and an SRT statistics structure becomes a flat
 * record. When writing, the values are first passed through the pipeline-text quoting and one
 * unusable value in a needed field refuses the whole result, so no partial text is returned. When
 * reading, the sender and receiver groups are parsed separately, first from the top level and then
 * from the first caller entry if there is one. No state is kept between calls.
 */
#include "modules/gstreamer/srt_options.h"

#include <gst/gst.h>

#include "common/gstreamer_common/gst_launch_text.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace Mirn {
namespace {

using Config::SrtConnectionMode;
using Config::SrtKeyLength;

// All or nothing for the sender group: the values are gathered in locals and reach `out` only if
// every field was found with exactly the type asked for. Each call overwrites the whole group, so
// a later call replaces what an earlier one stored.
void parse_sender(const GstStructure* s, SrtStatistics& out) {
    gint64 packetsSent = 0;
    gint packetsSentLost = 0, packetsRetransmitted = 0, ackReceived = 0, nackReceived = 0, sentDropped = 0;
    guint64 sendDuration = 0, bytesSent = 0, bytesRetransmitted = 0, bytesSentDropped = 0;
    gdouble sendRate = 0.0;
    // gst_structure_get stops at the first missing or differently typed field, with the earlier
    // locals already written. If "bytes-sent" is missing, packetsSent may hold 500 here, yet `out`
    // must get 0, hence the test on every assignment below. Each local's width must match its
    // G_TYPE, since the variadic call writes through the pointers unchecked.
    const bool present = gst_structure_get(
        s, "packets-sent", G_TYPE_INT64, &packetsSent, "packets-sent-lost", G_TYPE_INT, &packetsSentLost,
        "packets-retransmitted", G_TYPE_INT, &packetsRetransmitted, "packet-ack-received", G_TYPE_INT, &ackReceived,
        "packet-nack-received", G_TYPE_INT, &nackReceived, "send-duration-us", G_TYPE_UINT64, &sendDuration,
        "bytes-sent", G_TYPE_UINT64, &bytesSent, "bytes-retransmitted", G_TYPE_UINT64, &bytesRetransmitted,
        "bytes-sent-dropped", G_TYPE_UINT64, &bytesSentDropped, "packets-sent-dropped", G_TYPE_INT, &sentDropped,
        "send-rate-mbps", G_TYPE_DOUBLE, &sendRate, nullptr);
    out.senderAbsent = present ? 0 : 1;
    out.packetsSent = present ? packetsSent : 0;
    out.packetsSentLost = present ? packetsSentLost : 0;
    out.packetsRetransmitted = present ? packetsRetransmitted : 0;
    out.packetAckReceived = present ? ackReceived : 0;
    out.packetNackReceived = present ? nackReceived : 0;
    out.sendDurationUs = present ? sendDuration : 0;
    out.bytesSent = present ? bytesSent : 0;
    out.bytesRetransmitted = present ? bytesRetransmitted : 0;
    out.bytesSentDropped = present ? bytesSentDropped : 0;
    out.packetsSentDropped = present ? sentDropped : 0;
    out.sendRateMbps = present ? sendRate : 0.0;
}

// Independent of the sender group: a structure with only the receiver fields ends with
// receiverAbsent 0 and senderAbsent 1, and its sender counters at 0.
void parse_receiver(const GstStructure* s, SrtStatistics& out) {
    gint64 packetsReceived = 0;
    gint receivedLost = 0, ackSent = 0, nackSent = 0;
    guint64 bytesReceived = 0, bytesReceivedLost = 0;
    gdouble receiveRate = 0.0;
    const bool present = gst_structure_get(
        s, "packets-received", G_TYPE_INT64, &packetsReceived, "packets-received-lost", G_TYPE_INT, &receivedLost,
        "packet-ack-sent", G_TYPE_INT, &ackSent, "packet-nack-sent", G_TYPE_INT, &nackSent, "bytes-received",
        G_TYPE_UINT64, &bytesReceived, "bytes-received-lost", G_TYPE_UINT64, &bytesReceivedLost,
        "receive-rate-mbps", G_TYPE_DOUBLE, &receiveRate, nullptr);
    out.receiverAbsent = present ? 0 : 1;
    out.packetsReceived = present ? packetsReceived : 0;
    out.packetsReceivedLost = present ? receivedLost : 0;
    out.packetAckSent = present ? ackSent : 0;
    out.packetNackSent = present ? nackSent : 0;
    out.bytesReceived = present ? bytesReceived : 0;
    out.bytesReceivedLost = present ? bytesReceivedLost : 0;
    out.receiveRateMbps = present ? receiveRate : 0.0;
}

}  // namespace

// Yields the uri value followed by space-separated properties, or nullopt after logging when a
// value that will be used cannot be written.
std::optional<std::string> srt_uri_options(const Config::SrtSettings& settings) {
    const SrtConnectionMode mode = settings.connection_mode;
    std::string address;
    switch (mode) {
        case SrtConnectionMode::caller:
        case SrtConnectionMode::rendezvous:
            address = settings.server_uri;
            break;
        case SrtConnectionMode::listener:
            address = format_string("%s:%d", settings.local_address.c_str(), settings.listen_port);
            break;
        case SrtConnectionMode::none:
            break;
    }
    if (!starts_with(address.c_str(), "srt://")) address = "srt://" + address;
    // A caller binds a local address and port only on request; the other two connecting modes do
    // so every time.
    const bool bindsLocal = mode == SrtConnectionMode::listener || mode == SrtConnectionMode::rendezvous ||
                            (mode == SrtConnectionMode::caller && settings.local_on_caller);

    const std::optional<std::string> uri = gst_launch_value(address);
    const std::optional<std::string> key = gst_launch_value(settings.key);
    const std::optional<std::string> streamId = gst_launch_value(settings.stream_id, /*quoted=*/true);
    const std::optional<std::string> local = gst_launch_value(settings.local_address);
    // The first match wins, so one field is reported at a time. A bad passphrase is ignored
    // without encryption, and a bad local address when nothing is bound. These conditions mirror
    // the ones under which the optionals are dereferenced below; loosening one side without the
    // other would read an empty optional.
    const char* refused = !uri                                                        ? "address"
                          : !key && settings.key_length != SrtKeyLength::no_key         ? "passphrase"
                          : !streamId && !settings.stream_id.empty()                   ? "stream id"
                          : !local && bindsLocal                                       ? "local address"
                                                                                       : nullptr;
    if (refused != nullptr) {
        // Only the field's label is logged, which keeps the passphrase itself out of the log.
        MIRN_LOG_ERROR("The SRT %s holds a double quote, a backslash or a control character, which a pipeline "
                       "text cannot carry",
                       refused);
        return std::nullopt;
    }

    std::string out = *uri;
    // pbkeylen counts bytes: 16, 24 and 32 stand for 128, 192 and 256 bits.
    switch (settings.key_length) {
        case SrtKeyLength::no_key: break;
        case SrtKeyLength::length16: out += " pbkeylen=16 passphrase=" + *key; break;
        case SrtKeyLength::length24: out += " pbkeylen=24 passphrase=" + *key; break;
        case SrtKeyLength::length32: out += " pbkeylen=32 passphrase=" + *key; break;
    }
    if (!settings.stream_id.empty()) out += " streamid=" + *streamId;
    switch (mode) {
        case SrtConnectionMode::caller: out += " mode=caller"; break;
        case SrtConnectionMode::listener: out += " mode=listener"; break;
        case SrtConnectionMode::rendezvous: out += " mode=rendezvous"; break;
        case SrtConnectionMode::none: break;
    }
    // The local port is listen_port in every binding mode, including a caller or rendezvous, where
    // nothing else in the text uses it.
    if (bindsLocal) out += " localaddress=" + *local + format_string(" localport=%d", settings.listen_port);
    return out;
}

// A null structure returns the record with its default values, without the absent flags being set
// here.
SrtStatistics SrtStatistics::parse(const GstStructure* stats) {
    SrtStatistics out;
    if (stats == nullptr) return out;
    parse_sender(stats, out);
    parse_receiver(stats, out);
    // One call: a missing field leaves it and the fields after it at 0.
    gint latency = 0;
    gdouble bandwidth = 0.0, rtt = 0.0;
    // The result is not checked, so fields read before a missing one are kept, unlike in the two
    // group parsers. These three come from the top level only; the caller entries below don't
    // change them.
    gst_structure_get(stats, "negotiated-latency-ms", G_TYPE_INT, &latency, "bandwidth-mbps", G_TYPE_DOUBLE,
                      &bandwidth, "rtt-ms", G_TYPE_DOUBLE, &rtt, nullptr);
    out.negotiatedLatencyMs = latency;
    out.bandwidthMbps = bandwidth;
    out.rttMs = rtt;

    // srtsrc reports its callers as a GValueArray, which GLib has deprecated.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValue* callers = gst_structure_get_value(stats, "callers");
    // The type is checked before unboxing, because the boxed pointer is cast without any further
    // test. A boxed null is caught by the loop condition.
    if (callers != nullptr && G_VALUE_HOLDS(callers, g_value_array_get_type())) {
        const GValueArray* array = static_cast<const GValueArray*>(g_value_get_boxed(callers));
        for (guint i = 0; array != nullptr && i < array->n_values; ++i) {
            const GValue* element = g_value_array_get_nth(const_cast<GValueArray*>(array), i);
            if (!GST_VALUE_HOLDS_STRUCTURE(element)) continue;
            const GstStructure* caller = gst_value_get_structure(element);
            // Replaces both groups read from the top level, even with zeros and an absent flag if
            // this caller lacks a field. Only the first structure in the array counts: with three
            // callers, the figures are those of the first, not a sum.
            parse_sender(caller, out);
            parse_receiver(caller, out);
            break;
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return out;
}

// Returns static strings the caller must not free. A number outside the enum, such as one cast
// from an integer, ends the process instead of yielding a label.
const char* srt_connection_mode_display_name(Config::SrtConnectionMode mode) {
    switch (mode) {
        case SrtConnectionMode::none: return "None";
        case SrtConnectionMode::caller: return "Caller";
        case SrtConnectionMode::listener: return "Listener";
        case SrtConnectionMode::rendezvous: return "Rendezvous";
    }
    dump_core_and_abort("Invalid enum value");
}

// The length in each label is in bytes and the AES figure in bits, so 24 goes with 192.
// Out-of-range values abort as above.
const char* srt_key_length_display_name(Config::SrtKeyLength length) {
    switch (length) {
        case SrtKeyLength::no_key: return "No Encryption";
        case SrtKeyLength::length16: return "AES-128 (length 16)";
        case SrtKeyLength::length24: return "AES-192 (length 24)";
        case SrtKeyLength::length32: return "AES-256 (length 32)";
    }
    dump_core_and_abort("Invalid enum value");
}

}  // namespace Mirn
