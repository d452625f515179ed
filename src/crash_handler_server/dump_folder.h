#pragma once
// The per-user crash folder, the names of the dumps in it and its clean-up. The product folder
// is the per-user data folder's "mirn" (it also holds mirn.conf and the station's logs); dumps
// go to its "crashes" folder as <application>_<hash7>_<YYYY-MM-DD_T_hh_mm_ss>.dmp (UTC).

#include <chrono>
#include <filesystem>
#include <string>

#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {

// The clean-up keeps the 10 newest entries and starts only above 15.
inline constexpr size_t kDumpsKept = 10;
inline constexpr size_t kDumpsBeforePruning = 15;

std::filesystem::path crash_dir_base();
std::filesystem::path crash_dir();

// "A B  C" -> "A_B__C"; the first 7 bytes of the hash when they end on a character boundary,
// else "unknown"; the time in UTC. Reads the clock once when `now` is not given.
std::string dump_file_name(const CrashInfo& info, std::chrono::system_clock::time_point now);
std::filesystem::path build_dump_path(const CrashInfo& info,
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Removes the empty sub-folders of the dump's folder, then, when more than 15 entries are
// left, every entry after the 10 newest (files and folders alike, by creation time, else by
// modification time where the file system keeps no creation time). False with `error` at the
// first failure; what was removed before it stays removed.
bool remove_old_dumps(const std::filesystem::path& dumpPath, std::string& error);

}  // namespace Mirn::CrashServer
