/*
 * Runs both sides of a version handshake over the com channels. The asking side polls with
 * requests until one response is stored, then stays idle; the answering side replies to the
 * requests of the current frame. Both build their payload with the same function, and a received
 * text is cleaned of unprintable bytes before it is compared or logged.
 */
#include "services/version_telemetry.h"

#include <algorithm>

#include "network/com_channel_manager.h"
#include "utils/log.h"
#include "utils/str.h"
#include "utils/version.h"

namespace Mirn {

// "1.4.0" and "1.4.7" are compatible; "1.4" is not even compatible with itself, as it has two
// pieces.
bool versions_compatible(const std::string& a, const std::string& b) {
    const std::vector<std::string> x = split(a.c_str(), '.');
    const std::vector<std::string> y = split(b.c_str(), '.');
    return x.size() == 3 && y.size() == 3 && x[0] == y[0] && x[1] == y[1];
}

std::vector<uint8_t> version_payload(const std::string& version) {
    std::vector<uint8_t> payload(kVersionPayloadSize, 0);
    // Stopping one byte short of the payload size leaves at least one NUL: "1.4.0" gives 5
    // characters and 27 zeros.
    const size_t n = std::min(version.size(), kVersionPayloadSize - 1);
    std::copy_n(version.begin(), n, payload.begin());
    return payload;
}

std::string printable_peer_version(const uint8_t* data, size_t size) {
    std::string text;
    // The index is checked before the byte is read, so a payload without a NUL ends at its own
    // size.
    for (size_t i = 0; i < size && data[i] != 0 && text.size() < kVersionPayloadSize - 1; ++i) {
        text.push_back(data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '?');
    }
    return text;
}

std::unique_ptr<VersionTelemetry> VersionTelemetry::create(ComChannelManager& channels) {
    return std::unique_ptr<VersionTelemetry>(new VersionTelemetry(channels));
}

void VersionTelemetry::update() {
    if (received_) return;
    if (timer_.elapsed() > 2.0) {
        timer_.reset();
        const std::vector<uint8_t> payload = version_payload(kVersion);
        channels_.sendMessage(Uuid{}, kVersionRequestId, Slice<const uint8_t>(payload));
    }
    const int32_t n = channels_.getMessageCount(Uuid{}, kVersionResponseId);
    for (int32_t i = 0; i < n; ++i) {
        const Slice<const uint8_t> message = channels_.getMessage(i, Uuid{}, kVersionResponseId);
        // An empty message does not end the handshake; the search goes on with the next one.
        if (message.len <= 0) continue;
        received_ = true;
        peerVersion_ = printable_peer_version(message.data, message.size());
        if (!versions_compatible(kVersion, peerVersion_)) {
            MIRN_LOG_WARN(
                "Version mismatch detected: This version (%s) differs from the Streamer version (%s). Please use "
                "matching versions for better compatibility.",
                kVersion, peerVersion_.c_str());
        }
        // Later answers are ignored, so a mismatch is logged at most once per object.
        break;
    }
}

void answer_version_requests(ComChannelManager& channels, const std::string& version) {
    const std::vector<uint8_t> payload = version_payload(version);
    std::vector<Uuid> asked;
    for (const Uuid& link : channels.receivedLinks(kVersionRequestId)) {
        // A link that asked several times in this frame gets one answer. The nil id is skipped
        // because sending to it would address every link.
        if (link.isNil() || std::find(asked.begin(), asked.end(), link) != asked.end()) continue;
        asked.push_back(link);
        channels.sendMessage(link, kVersionResponseId, Slice<const uint8_t>(payload));
    }
}

}  // namespace Mirn
