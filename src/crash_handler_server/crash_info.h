#pragma once
// The crash information record: which application and build crashed, on which graphics driver,
// and (after the dump's analysis) in which module. The station sends it as compact JSON in a
// user message of kind 400; the server keeps the latest one for the dump name, the crash
// message and the upload's tags. This is the one definition both sides use.

#include <mutex>
#include <string>
#include <string_view>

namespace Mirn::CrashServer {

// The fields in their binding order: the key order of the JSON form and the element order of
// its array form.
struct CrashInfo {
    std::string application_name;
    std::string git_hash;
    std::string build_time;
    std::string graphics_vendor;
    std::string graphics_renderer;
    std::string graphics_version;
    bool crashed_outside_mirn = false;
    std::string crashed_in;
    std::string hostname;
    bool operator==(const CrashInfo&) const = default;
};

// One record under one lock: the message handling swaps it, the dump path reads it.
struct SharedCrashInfo {
    std::mutex mutex;
    CrashInfo info;
};

// Compact JSON, every member present, in field order; strings with the standard escapes.
std::string crash_info_to_json(const CrashInfo& info);

// Reads a kind-400 message body: an object (keys in any order, unknown keys skipped, each known
// key once, all nine present) or an array of the nine values in field order. On failure false,
// with the reason and its place ("missing field `hostname` at line 1 column 170") in `error`;
// `info` is then unchanged.
bool deserialize_crash_info(std::string_view body, CrashInfo& info, std::string& error);

// The upload's event record: {"release":...,"tags":{...the crash information...}}, compact.
std::string upload_event_json(std::string_view release, const CrashInfo& info);

}  // namespace Mirn::CrashServer
