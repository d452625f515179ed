/*
 * Passes the control and feedback messages to the shared CBOR record codec and turns fault masks
 * into lists of names. Encoding and decoding use the same record type, and the two fault functions
 * differ only in their name table.
 */
#include "plugins/mcp/mcp_shared/messages.h"

#include "plugins/mcp/mcp_shared/record_descriptions.h"

namespace Mirn::mcp {
namespace {

template <size_t N>
std::vector<std::string> names_of(uint32_t mask, const std::array<std::string_view, N>& names) {
    std::vector<std::string> out;
    for (size_t k = 0; k < N; ++k) {
        // Names start at bit 1: mask 0b110 gives names[0] and names[1]. Bit 0 and bits beyond the
        // table add nothing, and a zero mask gives an empty list.
        if (mask & (uint32_t{1} << (k + 1))) out.emplace_back(names[k]);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> encode_control_message(const ControlMessage& message) { return records::to_cbor(message); }
std::vector<uint8_t> encode_feedback_message(const FeedbackMessage& message) { return records::to_cbor(message); }

std::optional<ControlMessage> decode_control_message(std::span<const uint8_t> bytes, std::string* error) {
    return records::from_cbor<ControlMessage>(bytes, error);
}

std::optional<FeedbackMessage> decode_feedback_message(std::span<const uint8_t> bytes, std::string* error) {
    return records::from_cbor<FeedbackMessage>(bytes, error);
}

std::vector<std::string> sender_fault_names(uint32_t mask) { return names_of(mask, kSenderFaultNames); }
std::vector<std::string> receiver_fault_names(uint32_t mask) { return names_of(mask, kReceiverFaultNames); }

}  // namespace Mirn::mcp
