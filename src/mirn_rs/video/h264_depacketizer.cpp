#include <algorithm>
#include <cstring>

#include "mirn_rs/video/depacketizer.h"

namespace mirn_rs::video::rtp {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

class H264Depacketizer final : public Depacketizer {
public:
    bool push(const RtpPacket& packet, std::string& error) override {
        if (started_ && packet.timestamp != timestamp_) finish();
        started_ = true;
        timestamp_ = packet.timestamp;
        const bool ok = dropping_ ? true : unpack(packet, error);
        if (ok && !dropping_ && unit_.size() > kMaxFrameBytes) {
            error = "access unit over 16 MiB dropped";
            unit_.clear();
            inFragment_ = false;
            dropping_ = true;
            return false;
        }
        if (packet.marker) finish();
        return ok;
    }

private:
    bool unpack(const RtpPacket& packet, std::string& error) {
        const uint8_t* p = packet.payload;
        const size_t size = packet.payloadSize;
        if (size == 0) {
            error = "empty payload";
            return false;
        }
        const uint8_t type = p[0] & 0x1F;
        if (type != 28 && inFragment_) {
            // The fragmented unit before lost its end.
            unit_.resize(fragmentStart_);
            inFragment_ = false;
        }
        if (type >= 1 && type <= 23) {
            append(kStartCode, 4);
            append(p, size);
            return true;
        }
        if (type == 24) {  // STAP-A: 16-bit size, unit; repeated
            const size_t before = unit_.size();
            for (size_t at = 1; at < size;) {
                const size_t length = at + 2 <= size ? size_t{p[at]} << 8 | p[at + 1] : 0;
                if (length == 0 || at + 2 + length > size) {
                    unit_.resize(before);
                    error = "STAP-A unit length runs past the packet";
                    return false;
                }
                append(kStartCode, 4);
                append(p + at + 2, length);
                at += 2 + length;
            }
            return true;
        }
        if (type == 28) return fragment(packet, error);
        error = "unsupported NAL unit type " + std::to_string(type);
        return false;
    }

    bool fragment(const RtpPacket& packet, std::string& error) {
        const uint8_t* p = packet.payload;
        if (packet.payloadSize < 2) {
            error = "FU-A packet without its header";
            return false;
        }
        const bool start = (p[1] & 0x80) != 0;
        const bool end = (p[1] & 0x40) != 0;
        if (start) {
            if (inFragment_) unit_.resize(fragmentStart_);
            fragmentStart_ = unit_.size();
            inFragment_ = true;
            append(kStartCode, 4);
            const uint8_t header = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
            append(&header, 1);
        } else if (!inFragment_) {
            error = "FU-A fragment without its start";
            return false;
        } else if (packet.sequence != nextSequence_) {
            unit_.resize(fragmentStart_);
            inFragment_ = false;
            error = "FU-A fragment lost before sequence number " + std::to_string(packet.sequence);
            return false;
        }
        append(p + 2, packet.payloadSize - 2);
        nextSequence_ = static_cast<uint16_t>(packet.sequence + 1);
        if (end) inFragment_ = false;
        return true;
    }

    void append(const uint8_t* bytes, size_t count) { unit_.insert(unit_.end(), bytes, bytes + count); }

    void finish() {
        if (inFragment_) {
            unit_.resize(fragmentStart_);
            inFragment_ = false;
        }
        const size_t last = unit_.size();
        if (!unit_.empty() && !dropping_) complete(std::move(unit_));
        unit_.clear();
        // The next access unit is most likely of a like size: grow once, not by doubling.
        unit_.reserve(std::min(last + last / 4, kMaxFrameBytes));
        dropping_ = false;
    }

    std::vector<uint8_t> unit_;
    bool started_ = false;
    uint32_t timestamp_ = 0;
    bool inFragment_ = false;
    size_t fragmentStart_ = 0;
    uint16_t nextSequence_ = 0;
    bool dropping_ = false;
};

}  // namespace

bool Depacketizer::pull(std::vector<uint8_t>& frame) {
    if (ready_.empty()) return false;
    frame = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void Depacketizer::complete(std::vector<uint8_t>&& frame) {
    // One pull follows each push, and a push completes at most two frames; a short queue
    // keeps a late pull from growing it.
    if (ready_.size() >= 4) ready_.pop_front();
    ready_.push_back(std::move(frame));
}

std::unique_ptr<Depacketizer> make_h264_depacketizer() { return std::make_unique<H264Depacketizer>(); }

}  // namespace mirn_rs::video::rtp
