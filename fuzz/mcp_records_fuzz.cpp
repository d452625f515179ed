// libFuzzer target of the control pipeline's readers, one binary for all of them (the environment
// variable MIRN_MCP_FUZZ_READER names the reader, read once at start): the CBOR readers of ControlMessage, FeedbackMessage, ClientMcpShared and
// VehicleMcpShared, and the JSON text readers of ClientMcpShared and VehicleResponseMessage. Any
// bytes must read or be refused without a crash, a sanitizer report or deep recursion; what
// reads must write CBOR that reads back to the same bytes. Built with clang (fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

using Reader = bool (*)(std::span<const uint8_t>);
Reader g_reader = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace Mirn::mcp;
    struct Named {
        std::string_view name;
        Reader reader;
    };
    static const Named kReaders[] = {
        {"control", exercise_cbor<ControlMessage>},
        {"feedback", exercise_cbor<FeedbackMessage>},
        {"client_cbor", exercise_cbor<ClientMcpShared>},
        {"vehicle_cbor", exercise_cbor<VehicleMcpShared>},
        {"client_json", exercise_json<ClientMcpShared>},
        {"response_json", exercise_json<VehicleResponseMessage>},
    };
    const char* chosen = std::getenv("MIRN_MCP_FUZZ_READER");
    for (const Named& named : kReaders) {
        if (chosen != nullptr && named.name == chosen) g_reader = named.reader;
    }
    if (g_reader == nullptr) {
        std::fprintf(stderr, "MIRN_MCP_FUZZ_READER must name a reader: control, feedback, client_cbor, "
                             "vehicle_cbor, client_json or response_json\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_reader(std::span<const uint8_t>(data, size))) __builtin_trap();
    return 0;
}
