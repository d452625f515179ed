#pragma once
// GVSP reception of one GigE Vision camera: the receive callback that turns stream datagrams into
// frames (leader gives the size, each payload packet is copied to its place, a frame is issued
// when all its packets came, or when a newer block starts and enough of it arrived), and the
// capture thread that hands issued frames to the image transfer. Two frame buffers alternate:
// the callback fills one while the other waits for the capture thread. No packet is ever asked
// for again: a lost packet leaves the old bytes in its place, or zeros with clear-to-black.
//
// Threads: gig_e_stream_callback on the stream port's receive thread; gig_e_capture_thread_func
// on the capture thread; the render thread writes the pixel format and completion settings and
// reads the statistics. The frame lock guards the buffer swap; the callback writes the current
// buffer's bytes without a lock (only it touches that buffer).
// The trap: every size comes from the network. Sizes and offsets are 64-bit, a frame is bounded by
// the camera's own PayloadSize (with a margin; kGigEMaxFrameBytes while it is unknown), and
// datagrams not sent from the camera's address are dropped before they are parsed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "types/frame/video_capture_format.h"
#include "utils/mutex.h"

namespace Mirn {

class VideoCaptureBase;

// Larger frames are refused at the leader: nothing is allocated for them.
constexpr int64_t kGigEMaxFrameBytes = int64_t{256} << 20;

// The largest frame a leader may announce for a camera of this PayloadSize (bytes; 0 or less:
// unknown): the payload with a margin of an eighth and 4 KiB (padding, a layout rounded up), at
// most kGigEMaxFrameBytes.
int64_t gig_e_frame_bound(int64_t payloadSize);
constexpr int32_t kGigEFillRatioHistory = 500;
constexpr size_t kGigEPacketHistoryBlocks = 50;
constexpr uint32_t kGigEPacketHistoryMaxId = 9999;

struct GigEFrameBuffer {
    std::vector<uint8_t> bytes;
    int64_t payloadSize = 0;  // largest payload seen in this frame
    int64_t received = 0;
    int64_t expected = 0;
    void clearCounters() { payloadSize = received = expected = 0; }
};

struct GigEFrameCompletionSettings {
    float acceptableIssueRatio = 0.7f;
    bool clearToBlack = true;
};

struct GigEFrameStats {
    std::vector<float> fillRatios = std::vector<float>(kGigEFillRatioHistory, 0.0f);  // ring
    int32_t next = 0;  // slot of the next value (the oldest)
    int32_t issued = 0;
    int32_t incomplete = 0;
    int32_t dropped = 0;
    void push(float ratio) {
        fillRatios[static_cast<size_t>(next)] = ratio;
        next = (next + 1) % kGigEFillRatioHistory;
    }
    float newest() const { return fillRatios[static_cast<size_t>((next + kGigEFillRatioHistory - 1) % kGigEFillRatioHistory)]; }
};

struct GigEFramePacketCount {
    uint16_t blockId = 0;
    std::vector<uint8_t> counts;  // counts[i]: receptions of packet id i + 1 (wraps after 255)
};

struct GigEFramePacketCounts {
    bool active = false;
    std::vector<GigEFramePacketCount> blocks;
};

struct GigEStreamShared {
    std::mutex frameLock;
    std::condition_variable frameSignal;
    std::atomic<bool> ready{false};
    GigEFrameBuffer* readyBuffer = nullptr;  // guarded by frameLock
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
    std::atomic<int32_t> pixelFormat{static_cast<int32_t>(VideoCaptureFormat::raw)};
    // Bytes a leader may announce at most (gig_e_frame_bound of the camera's PayloadSize); the
    // capture source writes it, the callback refuses larger leaders.
    std::atomic<int64_t> maxFrameBytes{kGigEMaxFrameBytes};
    Mutex<GigEFrameCompletionSettings> completionSettings{"SharedData::completionSettings"};
    Mutex<GigEFrameStats> stats{"SharedData::stats"};
    Mutex<GigEFramePacketCounts> framePacketCounts{"SharedData::framePacketCounts"};
};

// The first packets of the frame being filled, kept so that they can be put at their place again
// when a larger payload shows that the first one was short (the last packet arrived first).
struct GigEEarlyPacket {
    uint32_t packetId = 0;
    std::vector<uint8_t> bytes;  // reused frame after frame
};
constexpr int32_t kGigEEarlyPackets = 4;

// The callback's context. The capture source resets firstPacket, expectedBlockId and
// oversizeReported on restarts and sets cameraAddress before it opens the port.
struct GigEStreamReceiveState {
    GigEStreamShared* shared = nullptr;
    GigEFrameBuffer first;
    GigEFrameBuffer second;
    GigEFrameBuffer* current = &first;
    uint16_t expectedBlockId = 0;
    bool firstPacket = true;
    bool oversizeReported = false;  // a refused leader is reported once per stream
    std::string cameraAddress;  // datagrams from any other address are dropped
    GigEEarlyPacket early[kGigEEarlyPackets];
    int32_t earlyCount = 0;

    explicit GigEStreamReceiveState(GigEStreamShared* sharedData) : shared(sharedData) {
        shared->readyBuffer = &second;
    }
    GigEStreamReceiveState(const GigEStreamReceiveState&) = delete;
    GigEStreamReceiveState& operator=(const GigEStreamReceiveState&) = delete;
};

struct GigEFormatChangeRequest {
    bool requested = false;
    int32_t width = 0;
    int32_t height = 0;
};

struct GigECaptureThreadData {
    GigEStreamShared* shared = nullptr;
    Mutex<GigEFormatChangeRequest> formatChangeRequest{"CaptureThreadData::formatChangeRequest"};
    std::atomic<double> lastFrameTime{0.0};  // s, time_now_s; 0 while no frame came
    std::atomic<int32_t> pixelFormat{static_cast<int32_t>(VideoCaptureFormat::raw)};
};

// The threaded UDP port's callback; userData is a GigEStreamReceiveState. Returns false always.
bool gig_e_stream_callback(void* userData, const uint8_t* data, int32_t size, const char* senderAddress,
                           int32_t senderPort);
// The parsing and assembly of one datagram, after the sender test (what the fuzz target drives).
void gig_e_stream_receive(GigEStreamReceiveState& state, const uint8_t* data, int32_t size);

// One completed frame of `format` and size (bytes of exactly that size) handed to the capture's
// image transfer: wrapped in place, pushed to the frame cache when one is recording, copied into
// the transfer's next buffer and submitted. Capture thread. False when it could not be handed over.
bool gig_e_hand_over_frame(VideoCaptureBase& capture, VideoCaptureFormat format, int32_t width, int32_t height,
                           GigEFrameBuffer& frameBuffer);

// The capture thread's body until `running` clears; `capture` provides the image transfer, the
// frame cache and the stream id. Names the thread "GigE Capture " + cameraIp.
void gig_e_capture_thread_func(std::atomic<bool>& running, std::string cameraIp, GigECaptureThreadData& data,
                               VideoCaptureBase& capture);

}  // namespace Mirn
