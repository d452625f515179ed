#pragma once
// Operator feedback (link datagram type 3, operator to streamer) and streamer statistics
// (type 4, streamer to operator): proto3 messages written and read field by field. Zero fields
// are left out; floats are fixed32, integers varints (negative int32 sign-extended to ten
// bytes), the per-link records length-delimited. Readers check every key, wire type and length
// and skip unknown fields; nothing read from the network is trusted for a size. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Mirn::Transport {

// Boundary records, natural alignment, fields in wire order.
struct FeedbackRecord {
    float target_usage = 0.0f;
    float frame_usage = 0.0f;
    int32_t missing_count = 0;
    int32_t frame_number = 0;
    uint64_t finish_time_ns = 0;
    uint64_t ns_since_last_arrival = 0;
};

struct LinkFeedback {
    float channel_usage = 0.0f;
    float bandwidth_mbit = 0.0f;
    float ms_behind = 0.0f;
    int64_t ns_since_last_data = 0;
    int32_t link_index = 0;
};

struct StreamerStatisticsRecord {
    float kilo_bytes_in_flight = 0.0f;
    float bandwidth_mbit = 0.0f;
    float round_trip_time_ms = 0.0f;
    uint64_t emit_time = 0;
    uint8_t from_gateway = 0;
    float streamer_to_gateway_channel_usage = 0.0f;
};

static_assert(sizeof(FeedbackRecord) == 32 && sizeof(LinkFeedback) == 32 && sizeof(StreamerStatisticsRecord) == 32);

inline constexpr size_t kFeedbackBufferSize = 2048;

// Writes OperatorFeedback into `out`; the byte count, or empty (logged) when `out` is too small.
std::optional<size_t> encode_feedback(const FeedbackRecord& feedback, std::span<const LinkFeedback> links,
                                      std::span<uint8_t> out);
// Reads OperatorFeedback (the streamer side); false on any malformed input, outputs untouched.
bool decode_feedback(std::span<const uint8_t> bytes, FeedbackRecord& feedback, std::vector<LinkFeedback>& links);

// Writes StreamerStatistics (the streamer side).
std::optional<size_t> encode_streamer_statistics(const StreamerStatisticsRecord& stats, std::span<uint8_t> out);
// Reads StreamerStatistics; false ("Got stats packet but failed to decode it" at debug level)
// on malformed input, record untouched.
bool decode_streamer_statistics(std::span<const uint8_t> bytes, StreamerStatisticsRecord& stats);

}  // namespace Mirn::Transport
