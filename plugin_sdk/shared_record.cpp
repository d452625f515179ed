/*
 * Shares records between plug-ins of one process by publishing their addresses through the host's
 * named data. A caller asks find_shared_record first; if the key is unpublished, it can take
 * memory from allocate_shared_record, fill the head and pass the record to publish_shared_record.
 * The host holds only the address, so the record must stay in memory while a plug-in can still
 * look it up.
 */
#include "plugin_sdk/shared_record.h"

#include "plugin_sdk/log.h"

#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Mirn::Sdk {

namespace {

// While set, it receives the faults instead of the logger and stderr; null brings those back.
SharedDataReporter g_reporter = nullptr;

// Phase-record slots are untyped in the ABI header; these are the host's signatures.
template <class Params>
HostNamedData named_data_of(const Params& params) {
    HostNamedData host;
    host.publish = reinterpret_cast<HostNamedData::PublishFn>(params.publish_data);
    host.query = reinterpret_cast<HostNamedData::QueryFn>(params.query_data);
    return host;
}

}  // namespace

// Fills the four fields that find_shared_record compares with the record it finds.
SharedRecordHead shared_record_head(SharedRecordKind kind, uint64_t typeHash, uint32_t valueSize, uint32_t valueAlignment) {
    SharedRecordHead head;
    head.kind = kind;
    head.typeHash = typeHash;
    head.valueSize = valueSize;
    head.valueAlignment = valueAlignment;
    return head;
}

HostNamedData HostNamedData::of(const MirnPluginInitParams& params) { return named_data_of(params); }
HostNamedData HostNamedData::of(const MirnPluginUpdateParams& params) { return named_data_of(params); }

// Null has two meanings, told apart by `refused`: false says the key is unpublished and the caller
// may create the record, true says a fault was found and already reported.
SharedRecordHead* find_shared_record(const HostNamedData& host, const std::string& key,
                                     const SharedRecordHead& expected, bool* refused) {
    *refused = false;
    // publish is tested here although only query is called, because publish_shared_record calls
    // its slot without a test.
    if (host.query == nullptr || host.publish == nullptr) {
        report_shared_data_fault(host.query == nullptr
                                     ? "This version of Mirn is too old to have the query_data function"
                                     : "This version of Mirn is too old to have the publish_data function");
        *refused = true;
        return nullptr;
    }
    const void* data = nullptr;
    const int32_t result = host.query(key.c_str(), nullptr, &data, static_cast<int32_t>(sizeof(void*)));
    // Not published yet is the normal case for the first plug-in, so it is not reported.
    if (result == 1) return nullptr;
    *refused = true;
    if (result == 2) {
        report_shared_data_fault("Shared data \"" + key + "\" holds something other than a record address");
        return nullptr;
    }
    if (result != 0 || data == nullptr) {
        report_shared_data_fault("Shared data \"" + key + "\": the host's query failed with " + std::to_string(result));
        return nullptr;
    }
    SharedRecordHead* record = nullptr;
    // `data` points at the host's bytes that hold the address, not at the record; copying them out
    // needs no alignment.
    std::memcpy(&record, data, sizeof record);
    // Magic and layout version come first, since the fields compared below have their meaning only
    // under the same layout.
    if (record == nullptr || record->magic != SharedRecordHead::kMagic ||
        record->layoutVersion != SharedRecordHead::kLayoutVersion) {
        report_shared_data_fault("Shared data \"" + key + "\" was made by another layout version of the plug-in SDK");
        return nullptr;
    }
    if (record->kind != expected.kind || record->typeHash != expected.typeHash ||
        record->valueSize != expected.valueSize || record->valueAlignment != expected.valueAlignment) {
        report_shared_data_fault("Shared data \"" + key + "\" holds a record of another kind or value type");
        return nullptr;
    }
    *refused = false;
    return record;
}

void* allocate_shared_record(size_t bytes, size_t alignment) {
    // Raises small alignments only: 8 becomes 64, 128 stays. The value must be a power of two.
    if (alignment < 64) alignment = 64;
    void* memory = ::operator new(bytes, std::align_val_t(alignment));
    std::memset(memory, 0, bytes);
#if defined(__SANITIZE_ADDRESS__)
    // Only the host's named data (a copy of the address) and the plug-ins' handles point here;
    // the record outlives both on purpose.
    __lsan_ignore_object(memory);
#endif
    return memory;
}

void publish_shared_record(const HostNamedData& host, const std::string& key, const SharedRecordHead* record) {
    // Sends the pointer itself, not the head it points to. Complete the record before this call,
    // as another plug-in can find it from here on.
    host.publish(key.c_str(), &record, static_cast<int32_t>(sizeof record));
}

void report_shared_data_fault(std::string_view text) {
    // A string_view need not end in a zero, which the reporter and the logger's C text rely on.
    const std::string line(text);
    if (g_reporter != nullptr) {
        g_reporter(line.c_str());
        return;
    }
    if (logger_installed()) {
        mirn_log_text(LogLevel::Error, "mirn_plugin::shared_data", __FILE__, __LINE__, line.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void set_shared_data_reporter(SharedDataReporter reporter) { g_reporter = reporter; }

}  // namespace Mirn::Sdk
