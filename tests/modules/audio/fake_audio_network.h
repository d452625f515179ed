#pragma once
// A network manager of the test's own for the audio link's threads: what the send thread sends
// is kept in order, what the test delivers is handed to the receive thread one datagram at a
// time, and the test can wait until the thread has dealt with everything delivered (it is back
// waiting with nothing left). It counts the receives, so a test can tell that a thread made none.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transport/network_manager_threaded_api.h"

namespace Mirn::TestUtil {

class FakeAudioNetwork final : public Transport::NetworkManagerThreadedApi {
public:
    void sendPacket(const uint8_t* data, size_t size, Transport::NetworkPacketType type) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == Transport::NetworkPacketType::Audio) sent_.emplace_back(data, data + size);
        changed_.notify_all();
    }
    std::optional<Transport::QueuedDatagram> receivePacket(Transport::NetworkPacketType,
                                                           std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++receives_;
        waiting_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, timeout, [&] { return !incoming_.empty() || discarded_; });
        waiting_ = false;
        if (discarded_) {
            discarded_ = false;
            return std::nullopt;
        }
        if (incoming_.empty()) return std::nullopt;
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(incoming_.front()));
        incoming_.pop_front();
        Transport::QueuedDatagram d;
        d.payload = Transport::ByteView::of(bytes, 0, bytes->size());
        return d;
    }
    void discardPacket(Transport::NetworkPacketType) override {
        std::lock_guard<std::mutex> lock(mutex_);
        discarded_ = true;
        changed_.notify_all();
    }

    void deliver(std::vector<uint8_t> payload) {
        std::lock_guard<std::mutex> lock(mutex_);
        incoming_.push_back(std::move(payload));
        changed_.notify_all();
    }
    // Until the receiver took every delivered datagram and waits again: it dealt with them.
    bool waitUntilTaken(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return incoming_.empty() && waiting_; });
    }
    // Until at least `count` audio payloads were sent.
    bool waitUntilSent(size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
    }
    std::vector<std::vector<uint8_t>> sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    int64_t receives() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return receives_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> incoming_;
    std::vector<std::vector<uint8_t>> sent_;
    int64_t receives_ = 0;
    bool waiting_ = false;
    bool discarded_ = false;
};

}  // namespace Mirn::TestUtil
