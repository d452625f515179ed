// libFuzzer target of the Halvo plug-in's readers (the environment variable
// MIRN_HALVO_PLUGIN_FUZZ_READER, read once at start, names the reader):
// - project: any bytes as a downloaded project (zstd frames of the record's JSON text), and the
//   same bytes as the JSON text itself; a record that reads is written again and must read equal;
// - ping_reply: any bytes as a relay's ping reply; a reply that parses must be the bytes 1-4 of
//   the ping of its key.
// No crash, no sanitizer report and no unbounded memory on any input. Built with clang
// (fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "plugins/halvo/halvo_client/relay_selector/pinger.h"
#include "plugins/halvo/halvo_plugin/project/project.h"

namespace {

using namespace Mirn;

bool project_reader(std::string_view bytes) {
    std::string error;
    (void)halvo_plugin::decode_project(bytes, &error);
    std::optional<halvo_plugin::Project> p = halvo_plugin::read_project_json(bytes, &error);
    if (!p) return true;
    std::optional<halvo_plugin::Project> again = halvo_plugin::read_project_json(halvo_plugin::project_json(*p), &error);
    return again && *again == *p;
}

bool ping_reader(const uint8_t* data, size_t size) {
    const auto key = halvo_client::parse_ping_reply(data, size);
    if (!key) return size != 4;
    const std::array<uint8_t, 5> ping = halvo_client::ping_datagram(key->first, key->second);
    return ping[0] == 0xFD && std::memcmp(ping.data() + 1, data, 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string_view reader = [] {
        const char* name = std::getenv("MIRN_HALVO_PLUGIN_FUZZ_READER");
        return std::string_view(name != nullptr ? name : "project");
    }();
    const bool ok = reader == "ping_reply" ? ping_reader(data, size)
                                           : project_reader(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!ok) {
        std::fprintf(stderr, "reader %.*s broke its own rule\n", static_cast<int>(reader.size()), reader.data());
        std::abort();
    }
    return 0;
}
