/*
 * Wraps std::filesystem and a few helpers behind C-string functions that throw no file-system
 * error at the caller. Each function first checks its pointers, and those that touch the disk or
 * expand text also check for UTF-8. Errors are caught in a std::error_code and reduced to false or
 * to no effect. The functions share no state and can be called in any order.
 */
#include "mirn_rs/path.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "mirn_rs_utils/check.h"
#include "mirn_rs_utils/path.h"
#include "utils/log.h"
#include "utils/str.h"

namespace fs = std::filesystem;

namespace mirn_rs::path {
namespace {

bool is_utf8(const char* text) { return Mirn::is_valid_utf8(text); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool exists(const char* path) {
    MIRN_RS_NOT_NULL(path);
    if (!is_utf8(path)) return false;
    std::error_code ec;
    return fs::exists(fs::path(path), ec) && !ec;
}

bool is_absolute(const char* path) {
    MIRN_RS_NOT_NULL(path);
    const std::string_view p(path);
    // The third character must not be a separator: "\\host" passes here, while "\\\x" is refused.
    // "///x" fails this test too but is accepted by the leading slash at the end.
    if (p.size() >= 3 && is_separator(p[0]) && is_separator(p[1]) && !is_separator(p[2])) {
        return true;  // UNC share, or the verbatim "\\?\" and device "\\.\" prefixes
    }
    if (p.size() >= 3 && p[1] == ':' && is_separator(p[2]) &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
        return true;
    }
    return !p.empty() && p[0] == '/';
}

bool modified_time(const char* path, uint64_t* seconds, uint32_t* nanoseconds) {
    if (!path || !seconds || !nanoseconds || !is_utf8(path)) return false;
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(fs::path(path), ec);
    if (ec) return false;
    // The file clock may count from another epoch than 1970, so the time is moved to the system
    // clock before it is counted.
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // Tested before the split, because the unsigned casts would turn a negative time into a huge
    // one. 1500000000 ns becomes 1 s and 500000000 ns.
    if (ns < 0) return false;
    *seconds = static_cast<uint64_t>(ns / 1000000000);
    *nanoseconds = static_cast<uint32_t>(ns % 1000000000);
    return true;
}

bool create_directories(const char* path) {
    MIRN_RS_NOT_NULL(path);
    if (!is_utf8(path) || path[0] == '\0') return false;
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    // The final state decides, since fs::create_directories returns false for a directory that
    // already existed.
    return fs::is_directory(fs::path(path), ec);
}

void remove_directory_recursively(const char* path) {
    MIRN_RS_NOT_NULL(path);
    if (!is_utf8(path)) return;
    std::error_code ec;
    // The normalised form serves only the check: "/a/.." becomes "/" and is refused. The removal
    // itself takes the path as given.
    const fs::path normal = fs::path(path).lexically_normal();
    if (normal.empty() || normal == normal.root_path()) return;
    fs::remove_all(fs::path(path), ec);
}

void remove_old_log_files(const char* folder, uint32_t days) {
    MIRN_RS_NOT_NULL(folder);
    if (!is_utf8(folder)) return;
    Mirn::remove_old_log_files(folder, days);
}

void expand_environment_variables(const char* input, char* buffer, int32_t* length) {
    if (!input || !length || !is_utf8(input)) return;
    const std::string expanded = mirn_rs_utils::path::expand_environment_variables(input);
    // Environment values cannot hold a NUL, so the text's own end is its only one.
    MIRN_RS_CHECK(std::memchr(expanded.data(), '\0', expanded.size()) == nullptr);
    // Strictly below the maximum, so that adding the terminator still fits in int32_t.
    MIRN_RS_CHECK(expanded.size() < static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    // The capacity must be read before *length is overwritten with the need. For "abc" the need is
    // 4, and a buffer of 3 stays untouched.
    const int32_t capacity = *length;
    *length = static_cast<int32_t>(expanded.size() + 1);
    if (buffer && capacity >= *length) std::memcpy(buffer, expanded.c_str(), expanded.size() + 1);
}

}  // namespace mirn_rs::path
