/*
 * Cuts, cleans and compares paths as text, asking the disk only when path_resolve_directory probes
 * for a folder, and passes questions about special folders on to Platform. The directory, name,
 * stem and extension functions search from the end for the last separator or dot. path_normalize
 * splits a path into parts, drops the needless ones and joins the rest. path_relative runs both
 * its paths through path_to_forward_slashes and path_normalize, then compares them part by part.
 */
#include "utils/path.h"

#include <cstring>

#include "platform/platform.h"
#include "mirn_rs/path.h"
#include "utils/str.h"

namespace Mirn {
namespace {

std::string directory_of(const std::string& path, char separator) {
    if (path.empty() || (path.size() > 1 && path.back() == separator)) return path;
    const size_t at = path.rfind(separator);
    if (at == std::string::npos) return path;
    return path.substr(0, at + 1);
}

constexpr std::string_view long_path_prefix_forward = "//?/";
constexpr std::string_view long_path_prefix_windows = "\\\\?\\";

// Matches the two characters "C:" and nothing longer, so it is meant for one piece of a split
// path. The plain ASCII ranges keep the answer independent of the locale.
bool is_windows_drive(std::string_view part) {
    return part.size() == 2 && part[1] == ':' &&
           ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
}

}  // namespace

std::string path_directory(const std::string& path) { return directory_of(path, '/'); }

std::string path_directory_backslash(const std::string& path) { return directory_of(path, '\\'); }

std::string path_file_name(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string path_stem(const std::string& path) {
    // The folders are cut off first, so that a dot in one of them is not taken for the name's:
    // "v1.2/README" has no stem. Only the last dot counts: "a.tar.gz" gives "a.tar", and ".conf"
    // gives "".
    const std::string name = path_file_name(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string path_extension(const std::string& path) {
    const std::string name = path_file_name(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string path_normalize(const char* path) {
    std::string_view text(path ? path : "");
    const bool has_prefix = text.starts_with(long_path_prefix_forward);
    // The prefix must go before the split: its empty pieces would be dropped and its "?" kept as a
    // folder name.
    if (has_prefix) text.remove_prefix(long_path_prefix_forward.size());
    const bool rooted = text.starts_with('/');
    std::vector<std::string> parts;
    for (std::string& piece : split(std::string(text).c_str(), '/')) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // With no part left to remove, the ".." is dropped: "a/../../b" gives "b".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(piece));
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out += parts[i];
    }
    // Both inserts go to the front, so the root '/' has to come before the prefix to end up behind
    // it.
    if (rooted) out.insert(0, "/");
    if (has_prefix) out.insert(0, long_path_prefix_forward);
    return out;
}

std::string path_to_forward_slashes(const std::string& path) {
    std::string_view text(path);
    if (text.starts_with(long_path_prefix_windows)) text.remove_prefix(long_path_prefix_windows.size());
    return replace_all(std::string(text), "\\", "/");
}

std::string path_to_windows(const std::string& path) { return replace_all(path, "/", "\\"); }

const char* source_file_name(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    // '/' is tried only when the text holds no '\'. The result lives as long as `path`, which must
    // not be null.
    if (!slash) slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string escape_spaces_for_url(const std::string& text) { return replace_all(text, " ", "%20"); }

std::string path_resolve(const std::string& path, const std::string& base) {
    if (!base.empty() && !mirn_rs::path::is_absolute(path.c_str())) return base + path;
    return path;
}

std::string path_resolve_directory(const std::string& path, const std::string& base) {
    if (base.empty()) return path;
    // Absolute paths are not singled out here; the joined text is simply looked up, so the answer
    // can change as folders come and go.
    const std::string joined = base + path;
    return directory_exists(joined) ? joined : path;
}

bool path_relative(const std::string& from_directory, const std::string& to_file, std::string& out) {
    // Both sides in the same absolute form: "/..." here, "C:/..." in paths written on Windows.
    auto parts_of = [](const std::string& path, std::string& root) -> std::optional<std::vector<std::string>> {
        const std::string normal = path_normalize(path_to_forward_slashes(path).c_str());
        std::vector<std::string> parts = split(normal.c_str(), '/');
        if (normal.starts_with('/')) {
            root = "/";
            parts.erase(parts.begin());  // the empty piece before the root '/'
        } else if (!parts.empty() && is_windows_drive(parts.front())) {
            // The drive letter is compared without case ("c:/a" and "C:/a" share a root), while
            // the parts after it must match exactly.
            root = to_upper(parts.front().c_str());
            parts.erase(parts.begin());
        } else {
            return std::nullopt;
        }
        if (!parts.empty() && parts.back().empty()) parts.pop_back();  // "/" alone
        return parts;
    };
    std::string from_root;
    std::string to_root;
    auto from = parts_of(from_directory, from_root);
    auto to = parts_of(to_file, to_root);
    // A relative path on either side or two different roots end here, before `out` is written.
    if (!from || !to || from_root != to_root) return false;
    size_t common = 0;
    while (common < from->size() && common < to->size() && (*from)[common] == (*to)[common]) ++common;
    std::string relative;
    // The target lies in or below the start directory: "/a" to "/a/f.txt" gives "./f.txt", and
    // "/a" to "/a" gives ".".
    if (common == from->size()) {
        relative = common == to->size() ? "." : "./";
    } else {
        // One ".." for each part of the start directory that is not shared, the last without its
        // '/': from "/a/b/c" to "/a/x/f.txt" one part is shared, giving "../..", then "/" and
        // "x/f.txt". When the target is itself a parent, nothing follows and the text ends in
        // "..".
        for (size_t i = common; i < from->size(); ++i) relative += i + 1 < from->size() ? "../" : "..";
        if (common < to->size()) relative.push_back('/');
    }
    for (size_t i = common; i < to->size(); ++i) {
        relative += (*to)[i];
        if (i + 1 < to->size()) relative.push_back('/');
    }
    out = relative;
    return true;
}

std::string current_directory() { return Platform::current_directory(); }
std::string executable_path() { return Platform::executable_path(); }
std::string home_dir() { return Platform::home_dir(); }
std::string local_app_data_dir() { return Platform::local_app_data_dir(); }
std::string app_data_dir() { return local_app_data_dir() + "mirn/"; }
std::string system_root_dir() { return Platform::system_root_dir(); }
std::string system_fonts_dir() { return Platform::system_fonts_dir(); }
std::string program_data_dir() { return Platform::program_data_dir(); }
std::string temp_dir() { return Platform::temp_dir(); }
std::string videos_dir() { return Platform::videos_dir(); }

}  // namespace Mirn
