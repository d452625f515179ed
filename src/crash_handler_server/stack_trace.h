#pragma once
// The dump analysis: a minidump file turned into its analysed state (analysed_dump.h) with the
// dump reader (minidump_reader.h) and the stack walker (stack_walker.h). No symbol file is read:
// frames are module and offset. Bounded to 10 s and 256 frames a thread; the file is mapped, not
// copied. Writes no log line and shows nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "crash_handler_server/analysed_dump.h"

namespace Mirn::CrashServer {

struct AnalysisLimits {
    std::chrono::milliseconds timeout{10'000};
    size_t maxFrames = 256;
};

// Runs the analysis on a thread of its own named "Get stack trace" and waits for it. Nothing on
// failure (missing, unreadable or empty file, not a minidump, or no amd64 dump), with the reason,
// which the caller does not show.
std::optional<AnalysedDump> stack_trace(const std::string& path, std::string& error, const AnalysisLimits& limits = {});

// The analysis of dump bytes, on the calling thread.
std::optional<AnalysedDump> analyse_minidump(std::span<const uint8_t> bytes, std::string& error,
                                             const AnalysisLimits& limits = {});

// "SIGSEGV /SEGV_MAPERR" for a Linux signal and its si_code; "0x%08x" of an exception code the
// walker does not know.
std::string crash_reason_text(uint32_t platformId, uint32_t code, uint32_t flags);

}  // namespace Mirn::CrashServer
