#pragma once
// An LltpLink that keeps what it is asked to send, for the packetiser and sender tests.

#include <mutex>
#include <vector>

#include "transport/lltp_link.h"

namespace Mirn::Transport::TestSupport {

class RecordingLink final : public LltpLink {
public:
    explicit RecordingLink(uint8_t index = 0, bool reverse = false, int32_t group = 0) : index_(index) {
        settings_.reverse = reverse;
        settings_.bonding_group = group;
    }
    const Config::LinkSettings& settings() const override { return settings_; }
    Config::LinkSettings& mutableSettings() { return settings_; }
    uint8_t linkIndex() const override { return index_; }
    void sendDatagram(const SharedBytes& datagram) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(datagram);
    }
    std::vector<SharedBytes> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The buffer index (bytes 6-7) of every packet sent, in order.
    std::vector<uint32_t> indices() const {
        std::vector<uint32_t> out;
        for (const SharedBytes& d : sent()) out.push_back((static_cast<uint32_t>((*d)[6]) << 8) | (*d)[7]);
        return out;
    }

private:
    Config::LinkSettings settings_;
    uint8_t index_;
    mutable std::mutex mutex_;
    std::vector<SharedBytes> sent_;
};

}  // namespace Mirn::Transport::TestSupport
