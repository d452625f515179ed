// libFuzzer target of the protobuf readers: any bytes decode as streamer statistics and as
// operator feedback or fail cleanly, and what decodes encodes again to bytes that decode to the
// same values.

#include <cstdint>
#include <cstring>
#include <vector>

#include "transport/feedback_and_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn::Transport;
    std::span<const uint8_t> bytes(data, size);
    StreamerStatisticsRecord stats;
    if (decode_streamer_statistics(bytes, stats)) {
        std::vector<uint8_t> out(64);
        auto n = encode_streamer_statistics(stats, out);
        if (!n) __builtin_trap();
        StreamerStatisticsRecord again;
        if (!decode_streamer_statistics(std::span<const uint8_t>(out.data(), *n), again)) __builtin_trap();
        if (again.emit_time != stats.emit_time || again.from_gateway != stats.from_gateway) __builtin_trap();
    }
    FeedbackRecord feedback;
    std::vector<LinkFeedback> links;
    if (decode_feedback(bytes, feedback, links)) {
        std::vector<uint8_t> out(64 + links.size() * 40);
        auto n = encode_feedback(feedback, links, out);
        if (!n) __builtin_trap();
        FeedbackRecord again;
        std::vector<LinkFeedback> againLinks;
        if (!decode_feedback(std::span<const uint8_t>(out.data(), *n), again, againLinks)) __builtin_trap();
        if (againLinks.size() != links.size() || again.frame_number != feedback.frame_number) __builtin_trap();
    }
    return 0;
}
