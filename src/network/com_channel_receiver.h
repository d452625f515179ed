#pragma once
// The receive side of one link's com channels: takes datagram bodies one at a time, undoes the
// packet compression, checks sequences, reassembles fragmented messages and hands every
// accepted message to the delivery. Owned and driven by one receive thread ("Com Channel
// Manager Receive"); the counters it adds to are atomics of LinkSharedData.
//
// Everything in a datagram comes from the peer: a body over 2048 bytes, a compressed length
// beyond the largest message, fragments that overlap or run past their message, and malformed
// LZ4 data are dropped (with a warning for the first of each kind and every thousandth after);
// a message is delivered only when every byte of it arrived and decoded to its announced size.
//
// Order per id: records and completed fragmented messages are accepted only when newer than the
// last message of their id, so a late fragment set or a repeated record never delivers an older
// message after a newer one.

#include <cstdint>
#include <map>
#include <vector>

#include "network/com_channel_link.h"
#include "network/com_channel_wire.h"
#include "utils/pod_vec.h"

namespace Mirn {

class ComChannelReceiver {
public:
    ComChannelReceiver(LinkSharedData& shared, ComChannelDelivery& delivery, const Uuid& link);
    ~ComChannelReceiver();
    ComChannelReceiver(const ComChannelReceiver&) = delete;
    ComChannelReceiver& operator=(const ComChannelReceiver&) = delete;

    // One datagram body (the link's type byte already taken off).
    void handleDatagram(const uint8_t* data, int32_t size);

    // Datagrams dropped as malformed or hostile (not counting ordinary sequence refusals).
    uint64_t droppedDatagrams() const { return dropped_; }

private:
    void parsePacket(const uint8_t* packet, int32_t length, int32_t wireSize);
    void handleFragment(const uint8_t* data, int32_t size);
    void finishReassembly();
    void drop(uint64_t& counter, const char* what, int64_t value);

    LinkSharedData& shared_;
    ComChannelDelivery& delivery_;
    Uuid link_;
    ComChannelWire::SequenceState sequences_;
    PodVec<uint8_t> decompressed_;

    // Reassembly of the fragmented message in progress (or the last one, so that repeated
    // fragments of a completed message are recognised).
    bool fragmentStarted_ = false;
    uint16_t fragmentSequence_ = 0;
    uint32_t fragmentId_ = 0;
    bool fragmentCompressed_ = false;
    std::vector<uint8_t> reassembly_;
    int64_t remaining_ = 0;
    int64_t reassemblyWireBytes_ = 0;
    std::map<uint32_t, uint32_t> pieces_;  // offset -> length of every fragment taken

    uint64_t dropped_ = 0;
    uint64_t oversized_ = 0, badLength_ = 0, badFragment_ = 0, badLz4_ = 0;
};

}  // namespace Mirn
