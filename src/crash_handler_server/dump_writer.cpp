#include "crash_handler_server/dump_writer.h"

namespace Mirn::CrashServer {

bool write_minidump(int /*fd*/, const DumpRequest& /*request*/, std::string& error)
{
    error = "no minidump writer in this build";
    return false;
}

}  // namespace Mirn::CrashServer
