#pragma once
// The dump step's writer: a minidump of the crashed station (minidump_writer.h), read from its
// memory while it waits for the acknowledgement (platform/process_snapshot.h), into the file the
// handler opened. The request's address points at the station's crash record
// (platform/crash_record.h), 0 for a requested dump. At most 256 threads, 32 MiB and 10 s.

#include <string>

#include "crash_handler_server/channel.h"

namespace Mirn::CrashServer {

// True once the whole dump is in the file and flushed to the disk. False with the reason when
// the station could not be read or the file not written or flushed; the file then holds what
// was written before the failure.
bool write_minidump(int fd, const DumpRequest& request, std::string& error);

}  // namespace Mirn::CrashServer
