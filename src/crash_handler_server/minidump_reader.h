#pragma once
// Reads a minidump (minidump_format.h) from its bytes: the streams the analysis uses, each
// offset and size checked against the file before anything is read, so a cut or damaged file is
// refused (or its damaged stream left out), never read past. The parsed dump points into the
// bytes it was read from: they must outlive it. Free functions; any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crash_handler_server/minidump_format.h"

namespace Mirn::CrashServer {

struct DumpMemory {
    uint64_t start = 0;
    std::span<const uint8_t> bytes;
};

struct DumpThread {
    uint32_t id = 0;
    std::optional<Minidump::ContextAmd64> context;  // amd64 dumps only
    DumpMemory stack;
};

struct DumpModule {
    uint64_t base = 0;
    uint64_t size = 0;
    std::string name;  // the file's path, UTF-8
    std::vector<uint8_t> buildId;  // from an ELF CodeView record; empty without one
};

struct DumpException {
    uint32_t threadId = 0;
    uint32_t code = 0;   // Linux: the signal
    uint32_t flags = 0;  // Linux: si_code
    uint64_t address = 0;
    std::optional<Minidump::ContextAmd64> context;
};

struct ParsedMinidump {
    uint32_t timeDateStamp = 0;
    std::vector<DumpThread> threads;
    std::map<uint32_t, std::string> threadNames;
    std::vector<DumpModule> modules;
    std::vector<DumpModule> unloadedModules;
    std::vector<DumpMemory> memory;  // by address
    std::optional<DumpException> exception;
    std::optional<Minidump::SystemInfo> system;
    std::optional<std::string> csdVersion;
    std::optional<Minidump::MiscInfo> misc;
    std::optional<uint32_t> requestingThreadId;
    std::string_view mapsText;

    // The dump's bytes of [address, address + size), or an empty span when the dump does not hold
    // all of them.
    std::span<const uint8_t> memory_at(uint64_t address, size_t size) const;
};

// False with the reason when the bytes are no minidump: too short, the wrong signature or
// version, or a stream directory outside the file. A stream that does not fit the file is left
// out; a thread list, module list or memory list that does not fit is an error.
bool parse_minidump(std::span<const uint8_t> bytes, ParsedMinidump& dump, std::string& error);

}  // namespace Mirn::CrashServer
