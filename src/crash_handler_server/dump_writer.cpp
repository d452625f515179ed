#include "crash_handler_server/dump_writer.h"

#include <unistd.h>

#include <cerrno>

#include "crash_handler_server/minidump_writer.h"
#include "platform/platform.h"
#include "platform/process_snapshot.h"

namespace Mirn::CrashServer {

bool write_minidump(int fd, const DumpRequest& request, std::string& error)
{
    Platform::SnapshotRequest what;
    what.process = pid_t(request.process_id);
    what.thread = pid_t(request.thread_id);
    what.crashRecordAddress = request.exception_pointers;
    Platform::SnapshotLimits limits;
    // The windows' share of the dump: the rest (contexts, names, modules, the maps text) stays
    // well inside the other 4 MiB.
    limits.maxStackBytes = kMaxDumpBytes - (size_t(4) << 20);
    Platform::ProcessSnapshot snapshot;
    if (!Platform::capture_process_snapshot(what, limits, snapshot, error)) return false;
    const std::vector<uint8_t> bytes = minidump_bytes(snapshot);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write the dump: " + Platform::system_error_message(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    // On the disk before the station is told: a full disk or a failing device shows here, not
    // after the station has gone believing its crash was saved.
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        error = "cannot flush the dump to the disk: " + Platform::system_error_message(errno);
        return false;
    }
    return true;
}

}  // namespace Mirn::CrashServer
