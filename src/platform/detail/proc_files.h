#pragma once
// Reading the /proc files of a process inside the platform layer: whole small files, the
// mappings with their flags (smaps), the fields of stat, and memory through process_vm_readv.
// Parsers take the text, so they are tested without a process.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::Platform::detail {

// The whole file (procfs files report no size); false when it cannot be opened or read, or
// grows past `maxBytes`.
bool read_proc_file(const std::string& path, std::string& text, size_t maxBytes = size_t(1) << 20);

struct Mapping {
    uint64_t start = 0, end = 0, offset = 0, inode = 0;
    bool read = false, write = false, exec = false, shared = false;
    bool dontDump = false;  // VmFlags "dd": MADV_DONTDUMP
    std::string device;     // "fd:01"
    std::string path;       // empty for anonymous memory; "[stack]", "[heap]", ...
};

struct ProcessMaps {
    std::vector<Mapping> mappings;  // by address, as the kernel lists them
    std::string text;               // the mapping lines, as /proc/<pid>/maps shows them
};

// The text of /proc/<pid>/smaps: each mapping's line (as in maps) followed by "Key: value" lines,
// VmFlags among them. Lines that do not parse are skipped.
ProcessMaps parse_smaps(std::string_view smaps);

// The fields of /proc/<pid>/stat this layer uses; parse from the text after the command's ')'.
struct ProcessStat {
    uint64_t userTicks = 0, systemTicks = 0, startTicks = 0;
    uint64_t argStart = 0, envStart = 0;  // 0 when the kernel did not show them
};
std::optional<ProcessStat> parse_process_stat(std::string_view stat);

// Bytes read from the process's memory at `address`, up to the first that cannot be read.
size_t read_process_memory(pid_t pid, uint64_t address, void* buffer, size_t size);

}  // namespace Mirn::Platform::detail
