// File-system queries and directory operations on UTF-8 paths.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "utils/file.h"
#include "utils/log.h"
#include "mirn_rs/path.h"
#include "utils/path.h"

namespace fs = std::filesystem;

namespace Mirn {
namespace {

// Creates the chain parents first. On failure `failed` names the level that could not be
// created and `ec` says why.
bool create_chain(const std::string& path, std::string& failed, std::error_code& ec) {
    if (directory_exists(path)) return true;
    // The level itself is tried first, and the parents only when that fails. For "/a/b/c" with
    // only "/a" present, the call for "c" fails, the recursion makes "/a/b", and the second
    // attempt makes "c".
    fs::create_directory(fs::path(path), ec);
    // Success is judged by the directory being there, not by the call's result, so a level that
    // another thread or process made meanwhile counts as done.
    if (directory_exists(path)) return true;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    // Without a slash the parent is the working directory, and with the slash at 0 it is the root;
    // neither is ours to create.
    if (slash != std::string::npos && slash != 0) {
        // The deeper call has already set `failed` and `ec`, which pass up unchanged so that the
        // log names the level that really failed.
        if (!create_chain(trimmed.substr(0, slash), failed, ec)) return false;
        ec.clear();
        fs::create_directory(fs::path(path), ec);
        if (directory_exists(path)) return true;
    }
    failed = path;
    // A separate code, so that this lookup does not overwrite the reason held in `ec`.
    std::error_code exists_ec;
    if (fs::exists(fs::path(path), exists_ec)) {
        ec = std::make_error_code(std::errc::not_a_directory);  // a file holds the name
    } else if (!ec) {
        // No error was reported, yet the directory is not there; a reason is set so that the log
        // does not print a success text.
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return false;
}

}  // namespace

bool file_exists(const std::string& path) {
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // file.
    return fs::is_regular_file(fs::path(path), ec);
}

bool directory_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

bool create_directory(const std::string& path) {
    std::error_code ec;
    fs::create_directory(fs::path(path), ec);
    return directory_exists(path);
}

bool create_directories(const std::string& path) {
    std::error_code ec;
    std::string failed;
    if (create_chain(path, failed, ec)) return true;
    if (failed == path) {
        MIRN_LOG_ERROR("Could not create directory %s: %s", path.c_str(), ec.message().c_str());
    } else {
        MIRN_LOG_ERROR("Could not create directory %s: %s: %s", path.c_str(), failed.c_str(), ec.message().c_str());
    }
    return false;
}

std::vector<std::string> list_directory(const char* directory, bool include_directories) {
    std::vector<std::string> entries;
    const std::string normal = path_normalize(directory);
    std::string prefix = normal;
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    std::error_code ec;
    // A null or empty directory normalises to "" and lists the working directory, its entries then
    // being bare names without a prefix.
    fs::directory_iterator it(normal.empty() ? fs::path(".") : fs::path(normal), ec);
    if (ec) return entries;
    if (include_directories) {
        // The system's own entries, as the directory search of the original platform lists
        // them; file dialogs use ".." to go up.
        entries.push_back(prefix + ".");
        entries.push_back(prefix + "..");
    }
    // increment(ec) does not throw; on an error the iterator becomes the end, and the entries read
    // so far are returned.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        std::error_code type_ec;
        // is_directory follows links, so a link to a folder is left out too. An entry whose type
        // cannot be read counts as a non-directory and is listed.
        if (include_directories || !it->is_directory(type_ec)) {
            entries.push_back(prefix + it->path().filename().string());
        }
    }
    return entries;
}

bool disk_free_space(const std::string& path, uint64_t& out) {
    std::error_code ec;
    const fs::space_info info = fs::space(fs::path(path), ec);
    if (ec) return false;
    out = info.available;
    return true;
}

bool copy_file(const std::string& from, const std::string& to) {
    FileHandle source;
    source.file = open_file(from, "rb");
    if (!source.file) {
        MIRN_LOG_ERROR("Could not copy %s: %s", from.c_str(), Platform::system_error_message(errno).c_str());
        return false;
    }
    std::error_code ec;
    const fs::perms perms = fs::status(fs::path(from), ec).permissions();
    Platform::ReplacingFile target;
    // The source's permission bits go along to the target, or -1 when they could not be read.
    int error = target.open(to, ec ? -1 : static_cast<int>(perms & fs::perms::mask));
    char buffer[1 << 16];
    while (error == 0) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, source.file);
        if (n > 0) error = target.write(buffer, n);
        // A short read means the end of the file or an error, and only ferror tells which; without
        // it a failed read would be committed as a complete copy. A file of 100000 bytes takes
        // reads of 65536 and 34464.
        if (n < sizeof buffer) {
            if (std::ferror(source.file)) error = EIO;
            break;
        }
    }
    // The commit runs only when every read and write succeeded.
    if (error == 0) error = target.commit();
    if (error != 0) {
        MIRN_LOG_ERROR("Could not copy %s to %s: %s", from.c_str(), to.c_str(),
                       Platform::system_error_message(error).c_str());
        return false;
    }
    return true;
}

std::optional<FileTime> file_modified_time(const std::string& path) {
    FileTime time;
    if (!mirn_rs::path::modified_time(path.c_str(), &time.seconds, &time.nanoseconds)) return std::nullopt;
    return time;
}

int change_directory(const std::string& path) { return Platform::set_current_directory(path) ? 0 : -1; }

}  // namespace Mirn
