#pragma once
// The crash information record: which application and build crashed, on which graphics driver,
// and (after the dump's analysis) in which module. The station sends it as compact JSON in a
// user message of kind 400; the server keeps the latest one for the dump name, the crash
// message and the upload's tags.

#include <mutex>
#include <string>
#include <string_view>

namespace Mirn::CrashServer {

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
};

// One record under one lock: the message handling swaps it, the dump path reads it.
struct SharedCrashInfo {
    std::mutex mutex;
    CrashInfo info;
};

// Compact JSON, every member present, in field order.
std::string crash_info_to_json(const CrashInfo& info);

// A JSON string literal (quotes included): quote, backslash and control characters escaped,
// everything else written unchanged.
std::string json_quote(std::string_view text);

// Reads a kind-400 message body. On failure returns false with the reason in `error`.
bool deserialize_crash_info(std::string_view body, CrashInfo& info, std::string& error);

}  // namespace Mirn::CrashServer
