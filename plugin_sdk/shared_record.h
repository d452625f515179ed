#pragma once
// The process-wide records behind named shared data and named channels, and how plug-ins find
// them through the host's named data.
//
// The first plug-in that opens a key allocates the record and publishes its address (8 bytes)
// under the key; every later opening, in any plug-in image, queries the key and uses the same
// record. A record is plain data: a checked head (magic, layout version, kind, type identity hash,
// value size and alignment), a lock and counters, then the values. It holds no vtable, function
// or deleter of the image that made it and is never freed, so unloading that image leaves it
// intact; values inside are built and destroyed by whichever image's handle does it at the time.
//
// Opening runs where the host's named data functions may be called: inside a plug-in callback,
// on the host's render thread. Publishing is not atomic with the query before it, which is why
// opening from the plug-ins' own threads is not offered.
//
// Faults (the host lacks the functions, a key holds bytes that are not such a record) are
// reported through report_shared_data_fault and give an empty handle; nothing here ends the
// process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Sdk {

// The host's named data functions of a phase record (init or update).
struct HostNamedData {
    using PublishFn = void (*)(const char* key, const void* data, int32_t length);
    using QueryFn = int32_t (*)(const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expectedLength);
    PublishFn publish = nullptr;
    QueryFn query = nullptr;

    static HostNamedData of(const MirnPluginInitParams& params);
    static HostNamedData of(const MirnPluginUpdateParams& params);
};

enum class SharedRecordKind : uint32_t { Cell = 1, Channel = 2 };

// Every record opens with this head. A record made by another layout version of this library
// (or anything else published under the key) is refused, never used.
struct SharedRecordHead {
    static constexpr uint64_t kMagic = 0x445248534e52494dull;  // "MIRNSHRD" read little-endian
    static constexpr uint32_t kLayoutVersion = 1;
    uint64_t magic = kMagic;
    uint32_t layoutVersion = kLayoutVersion;
    SharedRecordKind kind = SharedRecordKind::Cell;
    uint64_t typeHash = 0;
    uint32_t valueSize = 0;
    uint32_t valueAlignment = 0;
};
static_assert(sizeof(SharedRecordHead) == 32, "shared record head is part of the plug-ins' shared layout");

// The head a record of this kind and value type carries.
SharedRecordHead shared_record_head(SharedRecordKind kind, uint64_t typeHash, uint32_t valueSize, uint32_t valueAlignment);

// `value` rounded up to a multiple of `alignment`: where a record's values start.
constexpr size_t align_up(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The record published under the key, checked against `expected`; null when nothing is
// published (*refused false) or when what is published is not such a record (*refused true,
// reported).
SharedRecordHead* find_shared_record(const HostNamedData& host, const std::string& key,
                                     const SharedRecordHead& expected, bool* refused);

// Process-lifetime memory for a new record, zeroed and aligned to `alignment` (at least 64). It
// is never freed: the leak checker is told so.
void* allocate_shared_record(size_t bytes, size_t alignment);

// Publishes the record's address under the key.
void publish_shared_record(const HostNamedData& host, const std::string& key, const SharedRecordHead* record);

// A fault that the caller survives (empty handle, poisoned lock): written to the plug-in's
// reporter: the one set_shared_data_reporter names, else the plug-in's log once installed,
// else standard error.
void report_shared_data_fault(std::string_view text);
using SharedDataReporter = void (*)(const char* text);
void set_shared_data_reporter(SharedDataReporter reporter);

}  // namespace Mirn::Sdk
