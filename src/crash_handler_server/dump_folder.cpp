#include "crash_handler_server/dump_folder.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "crash_handler_server/log.h"
#include "platform/platform.h"
#include "utils/str.h"

namespace Mirn::CrashServer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStampPattern = "0000-00-00_T_00_00_00";  // '0' stands for a digit
constexpr std::string_view kDumpExtension = ".dmp";
constexpr size_t kHashBytes = 7;

// Creation time in nanoseconds where the file system keeps one, else modification time; only
// for regular files that are not links.
std::optional<int64_t> dump_age_key(const fs::path& path)
{
    struct statx sx{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    if (!S_ISREG(sx.stx_mode)) return std::nullopt;
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

// The longest start of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, size_t bytes)
{
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80) --bytes;
    return text.substr(0, bytes);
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

std::string file_name_piece(std::string_view text)
{
    std::string piece;
    piece.reserve(text.size());
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const char* start = at;
        int32_t code = 0;
        if (!utf8_decode(&at, end, &code)) {
            piece += '_';  // a byte of no character: nothing a listing could show
            ++at;
            continue;
        }
        const bool dotRun = code == '.' && ((start > text.data() && start[-1] == '.') || (at < end && *at == '.'));
        // Controls (C0, DEL, C1) and the line and paragraph separators, which break a listing's
        // lines or move its cursor.
        const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029;
        // One '_' per byte: the piece keeps its length (the hash part stays 7 bytes, which is how
        // the clean-up knows the server's own dumps).
        if (code == ' ' || code == '/' || code == '\\' || control || dotRun) piece.append(size_t(at - start), '_');
        else piece.append(start, size_t(at - start));
    }
    // A name that starts with a dot is hidden from listings.
    if (!piece.empty() && piece.front() == '.') piece.front() = '_';
    return piece;
}

std::string dump_file_name(const CrashInfo& info, std::chrono::system_clock::time_point now)
{
    std::string name = file_name_piece(utf8_prefix(info.application_name, kMaxApplicationPartBytes));
    name += '_';
    const std::string& hash = info.git_hash;
    if (hash.size() >= kHashBytes && is_valid_utf8(std::string_view(hash).substr(0, kHashBytes)))
        name += file_name_piece(hash.substr(0, kHashBytes));
    else
        name += "unknown";
    name += '_';
    time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_T_%H_%M_%S", &tm);
    name += stamp;
    name += kDumpExtension;
    return name;
}

fs::path build_dump_path(const CrashInfo& info, std::chrono::system_clock::time_point now)
{
    return crash_dir() / dump_file_name(info, now);
}

bool is_dump_file_name(std::string_view name)
{
    const size_t tail = 1 + kHashBytes + 1 + kStampPattern.size() + kDumpExtension.size();
    if (name.size() < tail || !name.ends_with(kDumpExtension)) return false;
    const std::string_view end = name.substr(name.size() - tail);
    if (end[0] != '_' || end[1 + kHashBytes] != '_') return false;
    const std::string_view stamp = end.substr(2 + kHashBytes, kStampPattern.size());
    for (size_t i = 0; i < kStampPattern.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (kStampPattern[i] == '0' ? !digit : stamp[i] != kStampPattern[i]) return false;
    }
    return true;
}

bool remove_old_dumps(const fs::path& dumpPath, std::string& error)
{
    const fs::path folder = dumpPath.parent_path();
    if (folder.empty()) {
        error = "Missing dump parent directory";
        return false;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    std::vector<std::pair<int64_t, fs::path>> dumps;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!is_dump_file_name(it->path().filename().string())) continue;
        if (const std::optional<int64_t> key = dump_age_key(it->path())) dumps.emplace_back(*key, it->path());
    }
    std::stable_sort(dumps.begin(), dumps.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (dumps.size() <= kDumpsBeforePruning) return true;

    log_debug(kTargetUtils, "Removing old crash dumps...");
    for (size_t i = kDumpsKept; i < dumps.size(); ++i) {
        const fs::path& path = dumps[i].second;
        log_debug(kTargetUtils, "Removing " + path.string());
        // Checked again right before: only a regular file of ours goes, never what a link names.
        if (!dump_age_key(path)) continue;
        if (!fs::remove(path, ec) && ec) {
            error = "cannot remove " + path.string() + ": " + ec.message();
            return false;
        }
        // Its crash message goes with it: a regular file only, never what a link names.
        fs::path message = path;
        message.replace_extension(".txt");
        if (fs::is_regular_file(fs::symlink_status(message, ec)) && !fs::remove(message, ec) && ec) {
            error = "cannot remove " + message.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace Mirn::CrashServer
