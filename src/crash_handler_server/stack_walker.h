#pragma once
// The stack walker of the dump analysis: the frames of one amd64 thread, innermost first, from
// the context saved in the dump and the stack memory the dump holds. The first frame is the
// context itself; each caller comes from the first method that finds it:
//   1. call-frame information (libdw) of the module's own file on disk, used only when the
//      file's build-id is the one the dump recorded ("call frame info");
//   2. the frame pointer chain, when rbp points into the stack ("previous frame's frame
//      pointer");
//   3. a bounded scan of the stack for a return address into executable memory, preceded by a
//      call instruction where the module's file shows it ("stack scanning").
// For the context frame the scan goes before the frame pointer when it finds a return address
// nearer than the one the frame pointer names: frame 0 may be a leaf that set up no frame.
// No symbol or debug file is read. The walk ends where the call-frame information says the
// outermost frame is, when no method finds a caller further up the stack, at `maxFrames` or at
// the deadline. Every read is checked against the dump's memory.
//
// The module files are opened once per analysis (ModuleFiles) and closed with it. One thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "crash_handler_server/analysed_dump.h"
#include "crash_handler_server/minidump_reader.h"

namespace Mirn::CrashServer {

// The files of the dump's modules, each opened when the walk first needs it.
class ModuleFiles {
public:
    explicit ModuleFiles(const ParsedMinidump& dump);
    ~ModuleFiles();
    ModuleFiles(const ModuleFiles&) = delete;
    ModuleFiles& operator=(const ModuleFiles&) = delete;

    struct Code;
    // The opened file of module `index` of the dump; null when it is missing, not ELF, or its
    // build-id is not the recorded one.
    Code* code(size_t index);

private:
    const ParsedMinidump& dump_;
    std::vector<std::unique_ptr<Code>> codes_;
    std::vector<bool> tried_;
};

struct WalkLimits {
    size_t maxFrames = 256;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    size_t scanWords = 256;  // how far the scan looks for a return address, in 8-byte words
};

std::vector<StackFrame> walk_stack(const ParsedMinidump& dump, const Minidump::ContextAmd64& context, ModuleFiles& files,
                                   const WalkLimits& limits);

// The loaded module that holds `address` (index into dump.modules), or nothing.
std::optional<size_t> module_at(const ParsedMinidump& dump, uint64_t address);

}  // namespace Mirn::CrashServer
