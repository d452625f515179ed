#pragma once
// The last lines of a log file, read backwards from its end through an 8192-byte buffer, so
// only the tail of a long log is read.

#include <filesystem>
#include <string>

namespace Mirn::CrashServer {

// At most `maxLines` line results from the end, in file order, each followed by one line feed
// (its own terminator, "\n" or "\r\n", dropped). A terminator at the very end yields no empty
// last line. A line that is not valid UTF-8 is dropped but counts toward `maxLines`. False
// with `error` when the file cannot be opened or read.
bool read_last_lines(const std::filesystem::path& path, size_t maxLines, std::string& excerpt, std::string& error);

}  // namespace Mirn::CrashServer
