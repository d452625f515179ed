/*
 * Reads files and another process's memory, and parses /proc text into structures. A caller loads
 * a file whole with read_proc_file, then passes the text to parse_smaps or parse_process_stat,
 * which open nothing themselves. No state is kept between calls; failure shows as false, an empty
 * optional or a short count.
 */
#include "platform/detail/proc_files.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Mirn::Platform::detail {
namespace {

// Returns a view into text, without the newline, and moves at past it. With "ab\ncd", at goes 0,
// 3, 5. A newline at the very end leaves at equal to the size, so no extra empty line follows.
std::string_view next_line(std::string_view text, size_t& at) {
    const size_t end = text.find('\n', at);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(at, stop - at);
    at = stop == text.size() ? stop : stop + 1;
    return line;
}

// "55d0c2a4e000-55d0c2a50000 r--p 00000000 fd:01 1835049    /usr/bin/cat"
bool parse_mapping_line(std::string_view line, Mapping& m) {
    const std::string text(line);
    char perms[5] = {};
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    int pathAt = 0;
    // %n is not counted among the seven conversions. It records where the path begins, so the
    // substr below keeps a path with blanks whole and gives an anonymous mapping an empty one.
    if (std::sscanf(text.c_str(), "%llx-%llx %4s %llx %x:%x %llu %n", &start, &end, perms, &offset, &major, &minor,
                    &inode, &pathAt) < 7) {
        return false;
    }
    if (end < start || perms[3] == 0) return false;
    m.start = start;
    m.end = end;
    m.offset = offset;
    m.inode = inode;
    m.read = perms[0] == 'r';
    m.write = perms[1] == 'w';
    m.exec = perms[2] == 'x';
    m.shared = perms[3] == 's';
    char device[16];
    std::snprintf(device, sizeof device, "%02x:%02x", major, minor);
    m.device = device;
    m.path = pathAt > 0 && size_t(pathAt) <= text.size() ? text.substr(size_t(pathAt)) : std::string();
    return true;
}

}  // namespace

bool read_proc_file(const std::string& path, std::string& text, size_t maxBytes) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        // Checked before appending, so text never grows past maxBytes; a file of exactly that size
        // passes.
        if (text.size() + size_t(got) > maxBytes) {
            ok = false;
            break;
        }
        text.append(buffer, size_t(got));
    }
    // close may overwrite errno, which callers put into their message after a failed read.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

ProcessMaps parse_smaps(std::string_view smaps) {
    ProcessMaps maps;
    size_t at = 0;
    while (at < smaps.size()) {
        const std::string_view line = next_line(smaps, at);
        const size_t blank = line.find(' ');
        const std::string_view first = line.substr(0, blank);
        // A mapping line starts with its address range, which ends in a hex digit, so a final
        // colon marks a key line.
        if (!first.empty() && first.back() == ':') {
            // A "Key: value" line of the mapping before it.
            if (first == "VmFlags:" && !maps.mappings.empty()) {
                std::string_view flags = blank == std::string_view::npos ? std::string_view() : line.substr(blank);
                for (size_t f = 0; f + 1 < flags.size(); ++f) {
                    // Matches dd only as a whole word: in " rd dd" it is found at f = 3, where f +
                    // 3 is the size. The substr match ensures f + 3 is at most the size before
                    // flags[f + 3] is read.
                    if (flags[f] == ' ' && flags.substr(f + 1, 2) == "dd" &&
                        (f + 3 == flags.size() || flags[f + 3] == ' ')) {
                        maps.mappings.back().dontDump = true;
                    }
                }
            }
            continue;
        }
        Mapping m;
        if (!parse_mapping_line(line, m)) continue;
        maps.mappings.push_back(std::move(m));
        maps.text.append(line);
        maps.text += '\n';
    }
    return maps;
}

std::optional<ProcessStat> parse_process_stat(std::string_view stat) {
    // The command may hold blanks and parentheses: the fields start after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> fields;  // fields[0] is field 3 (the state)
    for (size_t at = close + 1; at < stat.size();) {
        while (at < stat.size() && (stat[at] == ' ' || stat[at] == '\n')) ++at;
        const size_t start = at;
        while (at < stat.size() && stat[at] != ' ' && stat[at] != '\n') ++at;
        if (at > start) fields.push_back(stat.substr(start, at - start));
    }
    auto field = [&](size_t number) -> std::optional<uint64_t> {
        // Numbers count from 1, so field 14 is fields[11]; the first test keeps number - 3 from
        // wrapping around.
        if (number < 3 || number - 3 >= fields.size()) return std::nullopt;
        const std::string text(fields[number - 3]);
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != 0) return std::nullopt;
        return uint64_t(value);
    };
    ProcessStat out;
    const auto user = field(14), system = field(15), start = field(22);
    if (!user || !system || !start) return std::nullopt;
    out.userTicks = *user;
    out.systemTicks = *system;
    out.startTicks = *start;
    // A missing address does not fail the parse; capture_process_snapshot takes 0 as not known.
    out.argStart = field(48).value_or(0);
    out.envStart = field(50).value_or(0);
    return out;
}

// Returns how many leading bytes were copied, so callers compare it with size. After a partial
// copy the loop goes on from address + done.
size_t read_process_memory(pid_t pid, uint64_t address, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        iovec local{static_cast<char*>(buffer) + done, size - done};
        iovec remote{reinterpret_cast<void*>(uintptr_t(address + done)), size - done};
        const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the first page left cannot be read
        done += size_t(got);
    }
    return done;
}

}  // namespace Mirn::Platform::detail
