#pragma once
// The per-user crash folder, the names of the dumps in it and its clean-up. The product folder
// is the per-user data folder's "mirn" (it also holds mirn.conf and the station's logs); dumps
// go to its "crashes" folder as <application>_<hash7>_<YYYY-MM-DD_T_hh_mm_ss>.dmp (UTC).
//
// The trap: the application name and the hash come from the crash record, which a client sends.
// Both become pieces of one file name ('/', '\', "..", a leading dot, control characters and
// NUL, the line separators and invalid bytes replaced, the name cut to fit a file name), so a dump never lands outside the crash folder; and the clean-up
// removes only files named the way this server names its dumps, never another file or folder.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {

// The clean-up keeps the 10 newest dumps and starts only above 15.
inline constexpr size_t kDumpsKept = 10;
inline constexpr size_t kDumpsBeforePruning = 15;
// The application part of a dump name at most, in bytes: the whole name stays well inside the
// 255 bytes of a file name.
inline constexpr size_t kMaxApplicationPartBytes = 200;

std::filesystem::path crash_dir_base();
std::filesystem::path crash_dir();

// `text` as a piece of one file name, as long in bytes as `text`: every space becomes '_', and
// so do '/', '\', every control character (C0 with NUL, DEL, C1: U+0080 to U+009F) and the
// line and paragraph separators (U+2028, U+2029), one '_' per byte, each byte that is no UTF-8
// character, each dot of a run of two or more dots, and a dot at the start (a name that would
// be hidden).
std::string file_name_piece(std::string_view text);

// "A B  C" -> "A_B__C" (a file-name piece, at most 200 bytes, cut on a character boundary);
// the first 7 bytes of the hash when they end on a character boundary (as a file-name piece),
// else "unknown"; the time in UTC.
std::string dump_file_name(const CrashInfo& info, std::chrono::system_clock::time_point now);
// Always a file directly in crash_dir(). Reads the clock once when `now` is not given.
std::filesystem::path build_dump_path(const CrashInfo& info,
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether `name` is a name dump_file_name gives: anything, '_', 7 bytes, '_', the time stamp,
// ".dmp".
bool is_dump_file_name(std::string_view name);

// When the dump's folder holds more than 15 dumps of this server (regular files, not links,
// with the names dump_file_name gives), removes every one after the 10 newest (by creation
// time, else by modification time where the file system keeps no creation time). Nothing else
// in the folder is looked at, counted or touched, but the crash message "<name>.txt" that the
// server keeps beside a dump, which goes with its dump. False with `error` at the first failure; what
// was removed before it stays removed.
bool remove_old_dumps(const std::filesystem::path& dumpPath, std::string& error);

}  // namespace Mirn::CrashServer
