#pragma once
// The dump step's writer: a minidump of the crashed station, read from its memory while it
// waits for the acknowledgement, into the file the handler opened. The request's address
// points at the station's crash record (crash_client/crash_hook.h), 0 for a requested dump.

#include <string>

#include "crash_handler_server/channel.h"

namespace Mirn::CrashServer {

// This build writes no minidumps yet: always false with "no minidump writer in this build",
// and the dump sequence ends as after any failed write.
bool write_minidump(int fd, const DumpRequest& request, std::string& error);

}  // namespace Mirn::CrashServer
