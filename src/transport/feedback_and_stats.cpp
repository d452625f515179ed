/*
 * Converts feedback and statistics records to and from the protobuf wire format without a
 * generated parser. Encoders append fields through Writer to a temporary vector, and copy_out
 * moves the finished message to the caller's buffer only if it fits. Decoders walk the input with
 * Reader, one key and one value at a time, filling a local record that is handed out after the
 * last byte has parsed. The field numbers in each encoder and its decoder must stay in step, since
 * nothing else ties them together.
 */
#include "transport/feedback_and_stats.h"

#include <cstring>

#include "utils/log.h"

namespace Mirn::Transport {
namespace {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

// Appends to a vector it only refers to, so the vector must outlive it. It keeps no position of
// its own, which lets a caller append raw bytes to the same vector between two calls.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void varint(uint64_t v) {
        // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
        // AC 02. Zero still takes one byte.
        while (v >= 0x80) {
            out_.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<uint8_t>(v));
    }
    // Field 7 with kLengthDelimited gives 7 * 8 + 2 = 58, a single byte; fields above 15 need a
    // longer key.
    void key(uint32_t field, WireType type) { varint((field << 3) | type); }
    void floatField(uint32_t field, float v) {
        if (v == 0.0f) return;  // also -0.0; NaN is written
        key(field, kFixed32);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Shifting the bits out gives little-endian order on a host of either byte order.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    void int32Field(uint32_t field, int32_t v) {
        if (v == 0) return;
        key(field, kVarint);
        varint(static_cast<uint64_t>(static_cast<int64_t>(v)));
    }
    void uint64Field(uint32_t field, uint64_t v) {
        if (v == 0) return;
        key(field, kVarint);
        varint(v);
    }
    void boolField(uint32_t field, bool v) {
        if (!v) return;
        key(field, kVarint);
        varint(1);
    }

private:
    std::vector<uint8_t>& out_;
};

void write_link(std::vector<uint8_t>& out, const LinkFeedback& link) {
    Writer w(out);
    w.floatField(1, link.channel_usage);
    w.floatField(2, link.bandwidth_mbit);
    w.floatField(3, link.ms_behind);
    // A negative value goes out as its 64-bit two's complement in ten bytes, and the cast in
    // read_link restores it.
    w.uint64Field(4, static_cast<uint64_t>(link.ns_since_last_data));
    w.int32Field(5, link.link_index);
}

// A cursor over bytes it does not own; they must outlive it and the spans it returns. Its reading
// methods return false on bad input, perhaps with the cursor already moved, so a caller has to
// give up the whole message then.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    bool done() const { return p_ == end_; }
    bool varint(uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (p_ == end_) return false;
            const uint8_t b = *p_++;
            // The tenth byte has room for bit 63 alone. A value above 1 would overflow 64 bits or,
            // with its top bit set, ask for an eleventh byte.
            if (shift == 63 && b > 1) return false;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool key(uint32_t& field, uint32_t& type) {
        uint64_t k;
        // The range is checked on the 64-bit value, because narrowing first could turn an
        // oversized field number into a valid one.
        if (!varint(k) || (k >> 3) == 0 || (k >> 3) > 0x1FFFFFFF) return false;
        field = static_cast<uint32_t>(k >> 3);
        type = static_cast<uint32_t>(k & 7);
        return true;
    }
    bool fixed32(float& v) {
        if (end_ - p_ < 4) return false;
        uint32_t bits = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
                        (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
        std::memcpy(&v, &bits, 4);
        p_ += 4;
        return true;
    }
    bool bytes(std::span<const uint8_t>& out) {
        uint64_t n;
        // The length is compared with the bytes left before p_ moves, so a huge n cannot carry the
        // pointer past end_. The span points into the input; nothing is copied.
        if (!varint(n) || n > static_cast<uint64_t>(end_ - p_)) return false;
        out = std::span<const uint8_t>(p_, static_cast<size_t>(n));
        p_ += n;
        return true;
    }
    // Skips one value of wire type `type` (field `field` for groups), groups nested <= 100 deep.
    bool skip(uint32_t field, uint32_t type, int depth = 0) {
        uint64_t v;
        std::span<const uint8_t> s;
        float f;
        switch (type) {
            case kVarint: return varint(v);
            case kFixed64:
                if (end_ - p_ < 8) return false;
                p_ += 8;
                return true;
            case kLengthDelimited: return bytes(s);
            case kFixed32: return fixed32(f);
            case kStartGroup: {
                // A start-group key can be one byte, so without this limit a short input could
                // nest deep enough to exhaust the stack.
                if (depth >= 100) return false;
                while (true) {
                    uint32_t innerField, innerType;
                    if (!key(innerField, innerType)) return false;
                    // The end key must carry the field number that opened the group; a group still
                    // open at the end of input fails in key().
                    if (innerType == kEndGroup) return innerField == field;
                    if (!skip(innerField, innerType, depth + 1)) return false;
                }
            }
            default: return false;  // a stray end-group or an unknown wire type
        }
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Fields may come in any order, and a repeated one overwrites the earlier value. A known field
// with the wrong wire type fails the message instead of being skipped. Absent fields keep what
// link held, so callers pass a fresh one; on failure it may be partly filled.
bool read_link(std::span<const uint8_t> bytes, LinkFeedback& link) {
    Reader r(bytes);
    while (!r.done()) {
        uint32_t field, type;
        if (!r.key(field, type)) return false;
        uint64_t v;
        bool ok = true;
        switch (field) {
            case 1: ok = type == kFixed32 && r.fixed32(link.channel_usage); break;
            case 2: ok = type == kFixed32 && r.fixed32(link.bandwidth_mbit); break;
            case 3: ok = type == kFixed32 && r.fixed32(link.ms_behind); break;
            case 4:
                ok = type == kVarint && r.varint(v);
                link.ns_since_last_data = static_cast<int64_t>(v);
                break;
            case 5:
                ok = type == kVarint && r.varint(v);
                // Keeping the low 32 bits undoes the sign extension of int32Field: ten bytes for
                // -1 come back as -1.
                link.link_index = static_cast<int32_t>(v);
                break;
            default: ok = r.skip(field, type);
        }
        if (!ok) return false;
    }
    return true;
}

// Writes all or nothing: a buffer that is too small stays unchanged. A message whose fields are
// all zero encodes to no bytes and returns 0, which is a success and differs from the empty
// optional.
std::optional<size_t> copy_out(const std::vector<uint8_t>& encoded, std::span<uint8_t> out, const char* what) {
    if (encoded.size() > out.size()) {
        MIRN_LOG_ERROR("%s needs %zu bytes, the buffer holds %zu", what, encoded.size(), out.size());
        return std::nullopt;
    }
    if (!encoded.empty()) std::memcpy(out.data(), encoded.data(), encoded.size());
    return encoded.size();
}

}  // namespace

std::optional<size_t> encode_feedback(const FeedbackRecord& feedback, std::span<const LinkFeedback> links,
                                      std::span<uint8_t> out) {
    std::vector<uint8_t> encoded;
    // Enough for the largest values: the six fields take at most 2 * 5 + 4 * 11 = 54 bytes, a link
    // 3 * 5 + 2 * 11 = 37 plus one byte each for key and length.
    encoded.reserve(64 + links.size() * 40);
    Writer w(encoded);
    w.floatField(1, feedback.target_usage);
    w.floatField(2, feedback.frame_usage);
    w.int32Field(3, feedback.missing_count);
    w.int32Field(4, feedback.frame_number);
    w.uint64Field(5, feedback.finish_time_ns);
    w.uint64Field(6, feedback.ns_since_last_arrival);
    std::vector<uint8_t> link;
    for (const LinkFeedback& l : links) {
        // The length goes ahead of the content, so each link is first encoded on its own. A link
        // of zeros still yields a key and length 0, which keeps the number and order of links.
        link.clear();
        write_link(link, l);
        w.key(7, kLengthDelimited);
        w.varint(link.size());
        encoded.insert(encoded.end(), link.begin(), link.end());
    }
    return copy_out(encoded, out, "Operator feedback");
}

bool decode_feedback(std::span<const uint8_t> bytes, FeedbackRecord& feedbackOut, std::vector<LinkFeedback>& linksOut) {
    // Parsed into locals so that a failure halfway leaves the caller's data alone; on success the
    // caller's links are replaced, not added to.
    FeedbackRecord feedback;
    std::vector<LinkFeedback> links;
    Reader r(bytes);
    while (!r.done()) {
        uint32_t field, type;
        if (!r.key(field, type)) return false;
        uint64_t v;
        std::span<const uint8_t> nested;
        bool ok = true;
        switch (field) {
            case 1: ok = type == kFixed32 && r.fixed32(feedback.target_usage); break;
            case 2: ok = type == kFixed32 && r.fixed32(feedback.frame_usage); break;
            case 3:
                ok = type == kVarint && r.varint(v);
                feedback.missing_count = static_cast<int32_t>(v);
                break;
            case 4:
                ok = type == kVarint && r.varint(v);
                feedback.frame_number = static_cast<int32_t>(v);
                break;
            case 5: ok = type == kVarint && r.varint(feedback.finish_time_ns); break;
            case 6: ok = type == kVarint && r.varint(feedback.ns_since_last_arrival); break;
            case 7: {
                // Fresh for each record, so a field left out reads as zero and not as the previous
                // link's value.
                LinkFeedback link;
                ok = type == kLengthDelimited && r.bytes(nested) && read_link(nested, link);
                // A datagram holds at most 2047 bytes, so at most a few hundred records.
                if (ok && links.size() < 1024) links.push_back(link);
                break;
            }
            default: ok = r.skip(field, type);
        }
        if (!ok) return false;
    }
    feedbackOut = feedback;
    linksOut = std::move(links);
    return true;
}

std::optional<size_t> encode_streamer_statistics(const StreamerStatisticsRecord& stats, std::span<uint8_t> out) {
    std::vector<uint8_t> encoded;
    Writer w(encoded);
    w.floatField(1, stats.kilo_bytes_in_flight);
    w.floatField(2, stats.bandwidth_mbit);
    w.floatField(3, stats.round_trip_time_ms);
    w.uint64Field(4, stats.emit_time);
    // Any nonzero value is written as 1, so the exact byte does not survive a round trip.
    w.boolField(5, stats.from_gateway != 0);
    w.floatField(6, stats.streamer_to_gateway_channel_usage);
    return copy_out(encoded, out, "Streamer statistics");
}

bool decode_streamer_statistics(std::span<const uint8_t> bytes, StreamerStatisticsRecord& out) {
    StreamerStatisticsRecord stats;
    Reader r(bytes);
    // Failures leave the loop through this flag, not by returning, so that they all reach the one
    // log line below. Empty input never enters the loop and gives a record of zeros.
    bool ok = true;
    while (ok && !r.done()) {
        uint32_t field, type;
        if (!r.key(field, type)) {
            ok = false;
            break;
        }
        uint64_t v;
        switch (field) {
            case 1: ok = type == kFixed32 && r.fixed32(stats.kilo_bytes_in_flight); break;
            case 2: ok = type == kFixed32 && r.fixed32(stats.bandwidth_mbit); break;
            case 3: ok = type == kFixed32 && r.fixed32(stats.round_trip_time_ms); break;
            case 4: ok = type == kVarint && r.varint(stats.emit_time); break;
            case 5:
                ok = type == kVarint && r.varint(v);
                stats.from_gateway = v != 0;
                break;
            case 6: ok = type == kFixed32 && r.fixed32(stats.streamer_to_gateway_channel_usage); break;
            default: ok = r.skip(field, type);
        }
    }
    if (!ok) {
        MIRN_LOG_DEBUG("Got stats packet but failed to decode it");
        return false;
    }
    out = stats;
    return true;
}

}  // namespace Mirn::Transport
