// libFuzzer target of the crash-handler server's dump analysis: the minidump reader on any
// bytes, the stack walker on every thread it reads (memory reads checked against the dump,
// module files opened by the names the dump gives), and the report and message built from the
// result. Seeds: write_minidump_seeds.cpp (dumps of a real process).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "crash_handler_server/stack_report.h"
#include "crash_handler_server/stack_trace.h"
#include "crash_handler_server/upload.h"

// The build's release tag, which the message ends with (the upload's code is not compiled here).
std::string Mirn::CrashServer::release_tag()
{
    return "MirnVR_fuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Mirn::CrashServer;
    AnalysisLimits limits;
    limits.timeout = std::chrono::milliseconds(2000);
    std::string error;
    const std::optional<AnalysedDump> dump = analyse_minidump({data, size}, error, limits);
    if (!dump) return 0;
    std::string report;
    write_report(report, *dump);
    const CrashInfo info{"MirnVR", "0123456", "t", "v", "r", "g", false, "unknown", "unknown"};
    crash_message_text(info, *dump, error);
    return 0;
}
