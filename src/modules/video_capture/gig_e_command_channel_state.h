#pragma once
// The shared state of a GigE control channel and the register synchronisation that runs on it:
// what the render thread's update and the port's receive thread both touch, always under the
// channel's mutex. Internal to gig_e_command_channel*.cpp and gig_e_register_sync.cpp (and their
// tests).

#include <cstdint>
#include <string>
#include <vector>

#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/gig_e_command_channel.h"
#include "network/gvcp_wire.h"
#include "utils/mutex.h"

namespace Mirn {

struct UdpPort;

// Register reads longer than this go out as READMEM chunks of at most this size: what cameras
// answer in one datagram.
constexpr int64_t kGvcpReadChunk = 512;

// The sent time of a request that has not gone out yet. Not 0: the clock starts at 0 with the
// process, so a request sent in its first instant would count as never sent.
constexpr double kNeverSent = -1.0;

// One kind of request: the id of its latest sending and when it went out.
struct GigECommandChannel::Request {
    uint16_t requestId = 0;
    double sentTime = kNeverSent;
    double ackTime = 0.0;
};

struct GigECommandChannel::RegisterRead {
    uint16_t requestId = 0;
    double sentTime = kNeverSent;
    double ackTime = 0.0;
    uint64_t address = 0;
    int64_t stamp = 0;   // the wanted_stamp it answers
    int64_t length = 0;  // bytes
    std::vector<uint8_t> data;  // complete when its size equals length
    bool refused = false;       // address or length the protocol cannot carry (logged once)
    bool complete() const { return static_cast<int64_t>(data.size()) == length; }
};

struct GigECommandChannel::RegisterWrite {
    uint16_t requestId = 0;
    double sentTime = kNeverSent;
    double ackTime = 0.0;
    uint64_t address = 0;
    int64_t stamp = 0;
    std::vector<uint8_t> data;  // pending while not empty
    bool refused = false;
};

struct GigECommandChannel::SharedState {
    uint16_t nextRequestId = 1;
    ChannelState state = ChannelState::Idle;
    Request controlPrivilege;
    Request heartbeat;
    bool streamAddressSet = false;
    Request streamAddress;
    bool streamPortSet = false;
    Request streamPort;
    bool packetSizeSet = false;
    Request packetSize;
    bool firstUrlReceived = false;
    Request firstUrl;
    std::string firstUrlText;
    bool descriptionFetchFinished = false;
    uint32_t descriptionAddress = 0;
    uint32_t descriptionSize = 0;
    uint32_t bytesReceived = 0;
    Request descriptionChunk;
    std::vector<uint8_t> descriptionBuffer;
    GenicamXml description;
    Request acquisitionStart;
    Request acquisitionStop;
    // The camera may still be acquiring towards the destination an earlier channel gave it, and a
    // camera may take its destination only when acquisition starts: AcquisitionStop goes out
    // (until answered) as soon as the description is loaded, before the features are brought in
    // step and the stream channel registers are written.
    bool stopBeforeStart = false;
    bool stoppedBeforeStart = false;
    // The camera's PayloadSize in bytes (0 while unknown), read before AcquisitionStart and
    // refreshed while streaming; when it was last asked for.
    int64_t payloadSize = 0;
    double payloadPollTime = kNeverSent;
    double payloadWaitStart = kNeverSent;  // when AcquisitionStart began to wait for it
    bool payloadGivenUp = false;
    std::vector<RegisterRead> registerReads;
    std::vector<RegisterWrite> registerWrites;
    bool streamAddressRead = false;
    Request streamAddressReadRequest;
    uint32_t streamAddressValue = 0;
    bool streamPortRead = false;
    Request streamPortReadRequest;
    uint32_t streamPortValue = 0;
    std::string cameraAddress;
    UdpPort* port = nullptr;  // the channel's port for sending (owned by the channel's Impl)

    uint16_t takeRequestId() { return nextRequestId++; }
};

// True when the request is due: never sent, or `period` s passed since its last sending.
inline bool request_due(double sentTime, double now, double period) {
    return sentTime == kNeverSent || now > sentTime + period;
}
inline bool request_due(const GigECommandChannel::Request& request, double now, double period) {
    return request_due(request.sentTime, now, period);
}
// An acknowledge counts for a request when its id is the latest sending's and it came within 1 s.
inline bool ack_matches(uint16_t ackId, uint16_t requestId, double sentTime, double now) {
    return ackId == requestId && sentTime != kNeverSent && now - sentTime < 1.0;
}

// Sends a datagram to the camera's GVCP port; false when the port is missing or the send failed.
bool gvcp_send(GigECommandChannel::SharedState& state, const std::vector<uint8_t>& datagram);

// The register synchronisation: mirrors the description's request lists, sends up to two reads
// and two writes, and tells whether the camera is in step with the description.
bool update_genicam_xml(GigECommandChannel::SharedState& state, Config::GenicamSettings& settings,
                        const Config::GenicamSettings* master, double now);
// Files a register read or write acknowledge (called by the receive callback under the mutex).
void file_register_acks(GigECommandChannel::SharedState& state, const gvcp::AckHeader& header, const uint8_t* data,
                        int32_t size, double now);

// The acknowledge filing of udp_rx_callback with the time given (what the fuzz target drives).
bool gig_e_channel_receive(Mutex<GigECommandChannel::SharedState>& shared, const uint8_t* data, int32_t size,
                           const char* senderAddress, double now);

// Parses a first URL into the description address and size ("Local:name;addr;size"); false,
// logged, when it does not name a file in camera memory or its size cannot be fetched.
bool parse_first_url(const std::string& url, uint32_t& address, uint32_t& size);

}  // namespace Mirn
