#pragma once
// The crash message: the station's name, a short stack-trace report of the analysed dump (the
// crash, the assertion, the requesting thread with at most six frames and their registers, the
// process uptime, the system) and the graphics driver and build from the crash information.
// Addresses are "0x" and 16 lower-case hexadecimal digits, offsets "0x" and the digits without
// leading zeros; lines end with a single line feed. Free functions; any thread.

#include <cstddef>
#include <optional>
#include <string>

#include "crash_handler_server/analysed_dump.h"
#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {

inline constexpr size_t REPORT_FRAME_LIMIT = 6;
inline constexpr size_t REGISTER_LINE_LIMIT = 80;

// Appends the report's five sections.
void write_report(std::string& out, const AnalysedDump& dump);
// Appends the register lines of one frame: the valid registers in the table's order, as many to
// a line as fit REGISTER_LINE_LIMIT characters.
void write_registers(std::string& out, const RegisterSet& registers);

// The whole message; nothing, with the reason, when the report is not valid UTF-8.
std::optional<std::string> crash_message_text(const CrashInfo& info, const AnalysedDump& dump, std::string& error);

}  // namespace Mirn::CrashServer
