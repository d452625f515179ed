// libFuzzer targets of the control pipeline's readers, one binary per reader (MIRN_MCP_FUZZ_READER
// picks it): the CBOR readers of ControlMessage, FeedbackMessage, ClientMcpShared and
// VehicleMcpShared, and the JSON text readers of ClientMcpShared and VehicleResponseMessage. Any
// bytes must read or be refused without a crash, a sanitizer report or deep recursion; what
// reads must write CBOR that reads back to the same bytes. Built with clang (fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codec/record.h"
#include "plugins/mcp/mcp_shared/record_descriptions.h"

namespace {

// Writes the record, reads the bytes back and writes again: both writes must be equal.
template <class T>
bool stable(const T& record) {
    const std::vector<uint8_t> first = Mirn::records::to_cbor(record);
    const auto again = Mirn::records::from_cbor<T>(first);
    return again && Mirn::records::to_cbor(*again) == first;
}

template <class T>
bool exercise_cbor(std::span<const uint8_t> bytes) {
    const auto record = Mirn::records::from_cbor<T>(bytes);
    return !record || stable(*record);
}

template <class T>
bool exercise_json(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto record = Mirn::records::from_json_text<T>(text);
    return !record || stable(*record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    using namespace Mirn::mcp;
#if MIRN_MCP_FUZZ_READER == 0
    const bool ok = exercise_cbor<ControlMessage>(bytes);
#elif MIRN_MCP_FUZZ_READER == 1
    const bool ok = exercise_cbor<FeedbackMessage>(bytes);
#elif MIRN_MCP_FUZZ_READER == 2
    const bool ok = exercise_cbor<ClientMcpShared>(bytes);
#elif MIRN_MCP_FUZZ_READER == 3
    const bool ok = exercise_cbor<VehicleMcpShared>(bytes);
#elif MIRN_MCP_FUZZ_READER == 4
    const bool ok = exercise_json<ClientMcpShared>(bytes);
#else
    const bool ok = exercise_json<VehicleResponseMessage>(bytes);
#endif
    if (!ok) __builtin_trap();
    return 0;
}
