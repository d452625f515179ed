#pragma once
// The version handshake with a remote streamer: every 2 s, until an answer came, the station asks
// every link for the peer's version ("MIRN_VERSION_REQ") and compares the first non-empty answer
// ("MIRN_VERSION_RES") with its own; a different major or minor version is logged once as a
// warning and changes nothing else. Payload of both messages: 32 bytes, the version text, a NUL,
// zeros. One state per remote streamer entity, advanced from its update on the render thread.
//
// The peer's text comes from the network: it is logged cut to its first NUL and at most 31
// characters, with anything unprintable shown as '?'.

#include <memory>
#include <string>
#include <vector>

#include "utils/timer.h"

namespace Mirn {

class ComChannelManager;

inline constexpr const char* kVersionRequestId = "MIRN_VERSION_REQ";
inline constexpr const char* kVersionResponseId = "MIRN_VERSION_RES";
inline constexpr size_t kVersionPayloadSize = 32;

// Compatible when both give exactly three '.'-separated pieces (empty pieces count) whose first
// and second pieces are equal.
bool versions_compatible(const std::string& a, const std::string& b);
// The 32-byte payload of a version text (cut to 31 characters).
std::vector<uint8_t> version_payload(const std::string& version);
// The text of a received payload: up to the first NUL, at most 31 characters, unprintable bytes
// as '?'.
std::string printable_peer_version(const uint8_t* data, size_t size);

class VersionTelemetry {
public:
    static std::unique_ptr<VersionTelemetry> create(ComChannelManager& channels);
    // Per frame on the render thread.
    void update();
    bool received() const { return received_; }
    const std::string& peerVersion() const { return peerVersion_; }

private:
    explicit VersionTelemetry(ComChannelManager& channels) : channels_(channels) {}
    ComChannelManager& channels_;
    Timer timer_;
    bool received_ = false;
    std::string peerVersion_;
};

// The peer side of the handshake (test peers and tools): answers every request of this frame
// with `version`, on the link the request came from only.
void answer_version_requests(ComChannelManager& channels, const std::string& version);

}  // namespace Mirn
