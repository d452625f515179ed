#include "crash_handler_server/dump_folder.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "crash_handler_server/log.h"
#include "platform/platform.h"
#include "utils/str.h"

namespace Mirn::CrashServer {

namespace fs = std::filesystem;

namespace {

// Creation time in nanoseconds where the file system keeps one, else modification time.
std::optional<int64_t> entry_age_key(const fs::path& path)
{
    struct statx sx{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

}  // namespace

fs::path crash_dir_base()
{
    return fs::path(Platform::local_app_data_dir()) / "mirn";
}

fs::path crash_dir()
{
    return crash_dir_base() / "crashes";
}

std::string dump_file_name(const CrashInfo& info, std::chrono::system_clock::time_point now)
{
    std::string name = info.application_name;
    std::replace(name.begin(), name.end(), ' ', '_');
    name += '_';
    const std::string& hash = info.git_hash;
    if (hash.size() >= 7 && is_valid_utf8(std::string_view(hash).substr(0, 7))) name += hash.substr(0, 7);
    else name += "unknown";
    name += '_';
    time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_T_%H_%M_%S", &tm);
    name += stamp;
    name += ".dmp";
    return name;
}

fs::path build_dump_path(const CrashInfo& info, std::chrono::system_clock::time_point now)
{
    return crash_dir() / dump_file_name(info, now);
}

bool remove_old_dumps(const fs::path& dumpPath, std::string& error)
{
    fs::path folder = dumpPath.parent_path();
    if (folder.empty()) {
        error = "Missing dump parent directory";
        return false;
    }
    std::error_code ec;
    auto list = [&](const fs::path& dir, std::vector<fs::path>& out) {
        out.clear();
        fs::directory_iterator it(dir, ec);
        if (ec) {
            error = dir.string() + ": " + ec.message();
            return false;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            out.push_back(it->path());
        }
        ec.clear();
        return true;
    };

    std::vector<fs::path> entries;
    if (!list(folder, entries)) return false;
    for (const fs::path& entry : entries) {
        if (!fs::is_directory(entry, ec)) continue;
        fs::directory_iterator sub(entry, ec);
        if (ec) {
            error = entry.string() + ": " + ec.message();
            return false;
        }
        if (sub != fs::directory_iterator()) continue;
        if (!fs::remove(entry, ec) || ec) {
            error = "cannot remove " + entry.string() + ": " + ec.message();
            return false;
        }
    }

    if (!list(folder, entries)) return false;
    std::vector<std::pair<int64_t, fs::path>> aged;
    for (const fs::path& entry : entries)
        if (auto key = entry_age_key(entry)) aged.emplace_back(*key, entry);
    std::stable_sort(aged.begin(), aged.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (aged.size() <= kDumpsBeforePruning) return true;

    log_debug(kTargetUtils, "Removing old crash dumps...");
    for (size_t i = kDumpsKept; i < aged.size(); ++i) {
        const fs::path& path = aged[i].second;
        log_debug(kTargetUtils, "Removing " + path.string());
        if (fs::is_regular_file(path, ec)) {
            if (!fs::remove(path, ec)) {
                error = "cannot remove " + path.string() + ": " + ec.message();
                return false;
            }
        } else if (fs::is_directory(path, ec)) {
            fs::remove_all(path, ec);
            if (ec) {
                error = "cannot remove " + path.string() + ": " + ec.message();
                return false;
            }
        }
    }
    return true;
}

}  // namespace Mirn::CrashServer
