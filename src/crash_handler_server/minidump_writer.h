#pragma once
// The minidump file (minidump_format.h) of a process snapshot (platform/process_snapshot.h),
// platform Linux, processor amd64. Streams: SystemInfo, ThreadList, ThreadNames, ModuleList
// (build-ids as ELF CodeView records), MemoryList (the stack windows), Exception (signal, si_code,
// faulting address, the crashed thread's context) for a crash, MiscInfo (process id, start and
// CPU times), the requesting thread, and the maps text. What the snapshot left out stays out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/process_snapshot.h"

namespace Mirn::CrashServer {

// No dump grows beyond this: stack windows are left out, the requesting thread's last, until
// the rest fits.
inline constexpr size_t kMaxDumpBytes = size_t(32) << 20;

std::vector<uint8_t> minidump_bytes(const Platform::ProcessSnapshot& snapshot, size_t maxBytes = kMaxDumpBytes);

}  // namespace Mirn::CrashServer
