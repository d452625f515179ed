#pragma once
// The server's lines in the station's own log file, where a user who sends the log after a crash
// looks: a station started from a desktop menu has a standard error that nobody reads, and the
// server's standard error is the station's. The file is the station's newest daily log in its
// data folder (newest_log_file). Each line is one write(2) to the file opened for appending, in
// the station's line form ("<UTC time> [error] mirn_crash_handler_server <text>" and "\r\n"), so
// it lands between two of the station's lines, never inside one. Control characters of a text
// are written as '?': no text can end a line or forge one.
//
// Serving thread only (the dump's handling).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::CrashServer {

// "2027-01-02T15:22:35.257Z [error] mirn_crash_handler_server <text>\r\n".
std::string station_log_line(std::chrono::system_clock::time_point time, std::string_view text);

// Appends `texts`, a line each, to the station's newest log of `applicationName` in `folder`.
// False, with the reason, when there is no such log or it cannot be written.
bool append_to_station_log(const std::string& folder, std::string_view applicationName,
                           const std::vector<std::string>& texts, std::string& error);

}  // namespace Mirn::CrashServer
