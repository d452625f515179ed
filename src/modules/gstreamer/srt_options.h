#pragma once
// SRT reception through GStreamer's srtsrc: the options that follow "srtsrc uri=" in a pipeline
// text, made from a stream's SRT settings, and the statistics that the element reports.
// srt_uri_options runs on the render thread, the statistics parse on a pipeline's bus thread;
// both are pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <string>

#include "generated_settings/srt_settings.h"

typedef struct _GstStructure GstStructure;

namespace Mirn {

// "srt://" and the address (server_uri for caller and rendezvous, local_address:listen_port for
// a listener, nothing for mode none; "srt://" is not doubled), then " pbkeylen=N passphrase=K"
// unless no_key, " streamid=\"ID\"" when the id is set, " mode=..." unless none, and
// " localaddress=A localport=P" for listener, rendezvous and a caller with local_on_caller.
// Every value from the settings stays one property value (see gst_launch_value); a value that
// cannot be written gives nothing, with the field (never its value) logged. The result holds
// the passphrase, so it is logged only through gst_mask_launch_secrets.
std::optional<std::string> srt_uri_options(const Config::SrtSettings& settings);

// What an srtsrc element reports in its "stats" property. A block whose fields are not all
// present is absent (tag 1) with zero numbers.
struct SrtStatistics {
    int32_t senderAbsent = 1;
    int64_t packetsSent = 0;
    int32_t packetsSentLost = 0;
    int32_t packetsRetransmitted = 0;
    int32_t packetAckReceived = 0;
    int32_t packetNackReceived = 0;
    uint64_t sendDurationUs = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesRetransmitted = 0;
    uint64_t bytesSentDropped = 0;
    int32_t packetsSentDropped = 0;
    double sendRateMbps = 0.0;

    int32_t receiverAbsent = 1;
    int64_t packetsReceived = 0;
    int32_t packetsReceivedLost = 0;
    int32_t packetAckSent = 0;
    int32_t packetNackSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t bytesReceivedLost = 0;
    double receiveRateMbps = 0.0;

    int32_t negotiatedLatencyMs = 0;
    double bandwidthMbps = 0.0;
    double rttMs = 0.0;

    bool operator==(const SrtStatistics&) const = default;

    // Reads the blocks from the structure; a listener reports them per caller in a "callers"
    // array, whose first caller then supplies both blocks (latency, bandwidth and round-trip
    // time stay those of the structure itself). A null structure gives a new record.
    static SrtStatistics parse(const GstStructure* stats);
};

// "None", "Caller", "Listener", "Rendezvous".
const char* srt_connection_mode_display_name(Config::SrtConnectionMode mode);
// "No Encryption", "AES-128 (length 16)", "AES-192 (length 24)", "AES-256 (length 32)".
const char* srt_key_length_display_name(Config::SrtKeyLength length);

}  // namespace Mirn
