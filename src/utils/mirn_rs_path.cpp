/*
 * Answers path questions, does file-system work for callers that pass C strings, and expands
 * %NAME% references in text. Where a path goes on to the file system, its bytes must first prove
 * to be UTF-8; otherwise the call returns false or does nothing. A null path ends the process
 * wherever require_path guards the entry, while modified_time and the buffer form of the expansion
 * just refuse it.
 */
#include "utils/mirn_rs_path.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"

namespace fs = std::filesystem;

namespace {

// Ends the process like a broken precondition of the boundary: the caller passed no path.
void require_path(const char* path) {
    if (!path) dump_core_and_abort("assertion failed: !path.is_null()");
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Length of the %NAME% reference at text[at], 0 when there is none there.
size_t reference_length(std::string_view text, size_t at) {
    // The shortest reference is "%A%", so with fewer than three characters left there can be none.
    if (at + 2 >= text.size() || text[at] != '%' || !is_name_start(text[at + 1])) return 0;
    size_t end = at + 2;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end >= text.size() || text[end] != '%') return 0;
    // Both percent signs count: for "%HOME%" at 0, end stops at 5 and the length is 6.
    return end + 1 - at;
}

}  // namespace

namespace mirn_rs::path {

bool exists(const char* path) {
    require_path(path);
    if (!Mirn::is_valid_utf8(path)) return false;
    std::error_code ec;
    return fs::exists(fs::path(path), ec) && !ec;
}

// Judges the text alone, without the disk, and takes Windows and POSIX forms alike: "C:/pics" is
// absolute, "C:pics" is not.
bool is_absolute(const char* path) {
    require_path(path);
    const std::string_view p(path);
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
    if (!path || !seconds || !nanoseconds || !Mirn::is_valid_utf8(path)) return false;
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(fs::path(path), ec);
    if (ec) return false;
    // The file clock may count from another epoch than Unix time, so it is converted first.
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // The unsigned results cannot hold a time before 1970; the outputs stay untouched.
    if (ns < 0) return false;
    *seconds = static_cast<uint64_t>(ns / 1000000000);
    *nanoseconds = static_cast<uint32_t>(ns % 1000000000);
    return true;
}

bool create_directories(const char* path) {
    require_path(path);
    if (!Mirn::is_valid_utf8(path)) return false;
    return Mirn::create_directories(path);
}

void remove_directory_recursively(const char* path) {
    require_path(path);
    if (!Mirn::is_valid_utf8(path)) return;
    const std::string normal = Mirn::path_normalize(path);
    // remove_all would take everything below, so the root is refused by its normalised form.
    if (normal.empty() || normal == "/") return;
    std::error_code ec;
    fs::remove_all(fs::path(path), ec);
}

void remove_old_log_files(const char* folder, uint32_t days) {
    require_path(folder);
    if (!Mirn::is_valid_utf8(folder)) return;
    Mirn::remove_old_log_files(folder, days);
}

void expand_environment_variables(const char* input, char* buffer, int32_t* length) {
    if (!input || !length || !Mirn::is_valid_utf8(input)) return;
    const std::string expanded = mirn_rs_utils::path::expand_environment_variables(input);
    // Environment values cannot hold a NUL, so the text's own end is its only one.
    MIRN_ASSERT(std::memchr(expanded.data(), '\0', expanded.size()) == nullptr);
    // The capacity is read before the needed size, NUL included, overwrites it. A null or too
    // small buffer gets no text, but the caller learns the size: "abc" needs 4.
    const int32_t capacity = *length;
    *length = MIRN_CAST(int32_t, expanded.size() + 1);
    if (buffer && capacity >= *length) std::memcpy(buffer, expanded.c_str(), expanded.size() + 1);
}

}  // namespace mirn_rs::path

namespace mirn_rs_utils::path {

std::string expand_environment_variables(const std::string& text) {
    std::string out = text;
    size_t at = 0;
    while ((at = out.find('%', at)) != std::string::npos) {
        const size_t length = reference_length(out, at);
        if (length == 0) {
            // Only this percent sign is passed over, so the one after it can still open a
            // reference.
            ++at;
            continue;
        }
        const std::string name = out.substr(at + 1, length - 2);
        const auto value = Mirn::Platform::env_var(name.c_str());
        if (value && Mirn::is_valid_utf8(*value)) {
            out.replace(at, length, *value);
            // Continues after the inserted value, so references inside it stay as text and a
            // variable that names itself cannot loop for ever.
            at += value->size();
        } else {
            // An unset or non-UTF-8 variable leaves its reference as written.
            at += length;
        }
    }
    return out;
}

}  // namespace mirn_rs_utils::path
