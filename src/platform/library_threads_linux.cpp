// Which threads of the process may still run a library's code, read from /proc: a thread blocked
// in the kernel reports its stack pointer and instruction pointer (/proc/self/task/<tid>/syscall);
// the words of its stack from there to the end of the stack's mapping are searched for return
// addresses into the library's executable segments. Stack memory is read with process_vm_readv so
// that a thread that ends meanwhile gives a read error, not a fault.

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/detail/proc_files.h"
#include "platform/dynamic_library.h"
#include "platform/library_file.h"

namespace Mirn::Platform {

namespace {

struct Range {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

struct SegmentSearch {
    uintptr_t base = 0;
    const char* name = nullptr;
    std::vector<Range>* ranges = nullptr;
};

int collect_segments(dl_phdr_info* info, size_t /*size*/, void* data) {
    auto* search = static_cast<SegmentSearch*>(data);
    if (info->dlpi_addr != search->base || info->dlpi_name == nullptr) return 0;
    if (std::strcmp(info->dlpi_name, search->name) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        search->ranges->push_back(Range{begin, begin + ph.p_memsz});
    }
    return 1;
}

std::vector<Range> code_ranges(void* library) {
    std::vector<Range> ranges;
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return ranges;
    SegmentSearch search{map->l_addr, map->l_name, &ranges};
    dl_iterate_phdr(&collect_segments, &search);
    return ranges;
}

bool inside(const std::vector<Range>& ranges, uintptr_t address) {
    for (const Range& r : ranges) {
        if (address >= r.begin && address < r.end) return true;
    }
    return false;
}

std::string read_small_file(const std::string& path) {
    std::string text;
    if (!detail::read_proc_file(path, text)) text.clear();
    return text;
}

// The end of the mapping that holds `address` (a thread's stack grows down to it), or 0.
uintptr_t mapping_end(uintptr_t address) {
    std::FILE* f = std::fopen("/proc/self/maps", "re");
    if (f == nullptr) return 0;
    uintptr_t end = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long begin = 0, stop = 0;
        if (std::sscanf(line, "%lx-%lx", &begin, &stop) != 2) continue;
        if (address >= begin && address < stop) {
            end = stop;
            break;
        }
    }
    std::fclose(f);
    return end;
}

bool stack_refers_to(const std::vector<Range>& ranges, uintptr_t sp, uintptr_t end) {
    sp &= ~static_cast<uintptr_t>(sizeof(uintptr_t) - 1);
    std::vector<uintptr_t> words(4096);
    const pid_t self = getpid();
    for (uintptr_t at = sp; at < end;) {
        const size_t bytes = std::min<uintptr_t>(end - at, words.size() * sizeof(uintptr_t));
        iovec local{words.data(), bytes};
        iovec remote{reinterpret_cast<void*>(at), bytes};
        const ssize_t got = process_vm_readv(self, &local, 1, &remote, 1, 0);
        if (got <= 0) return false;  // the stack went away: the thread ended
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uintptr_t); ++i) {
            if (inside(ranges, words[i])) return true;
        }
        at += static_cast<uintptr_t>(got);
    }
    return false;
}

enum class ThreadPlace { Outside, Inside, Unknown, Gone };

// "running" while the thread executes user code; otherwise the system call number (or -1) and,
// last, its stack pointer and instruction pointer.
ThreadPlace place_of(const std::string& tid, const std::vector<Range>& ranges) {
    const std::string text = read_small_file("/proc/self/task/" + tid + "/syscall");
    if (text.empty()) return ThreadPlace::Gone;
    if (text.rfind("running", 0) == 0) return ThreadPlace::Unknown;
    std::vector<std::string> fields;
    for (size_t at = 0; at < text.size();) {
        const size_t next = text.find_first_of(" \n", at);
        const size_t stop = next == std::string::npos ? text.size() : next;
        if (stop > at) fields.push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    if (fields.size() < 3) return ThreadPlace::Unknown;
    const uintptr_t sp = std::strtoull(fields[fields.size() - 2].c_str(), nullptr, 16);
    const uintptr_t pc = std::strtoull(fields.back().c_str(), nullptr, 16);
    if (inside(ranges, pc)) return ThreadPlace::Inside;
    const uintptr_t end = mapping_end(sp);
    if (end == 0) return ThreadPlace::Unknown;
    return stack_refers_to(ranges, sp, end) ? ThreadPlace::Inside : ThreadPlace::Outside;
}

std::vector<std::string> thread_ids() {
    std::vector<std::string> ids;
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            if (self != entry->d_name) ids.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return ids;
}

}  // namespace

void* open_library(const std::string& path, std::string* error) {
    // A file cut short would fault inside dlopen (SIGBUS): it is refused before. A bare name is
    // the loader's to search for among the system's libraries.
    std::string refused;
    if (path.find('/') != std::string::npos && !library_file_loadable(path, &refused)) {
        if (error != nullptr) *error = refused;
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "unknown error";
    }
    return handle;
}

void close_library(void* library) {
    if (library != nullptr) dlclose(library);
}

ThreadInLibrary thread_in_library(void* library) {
    const std::vector<Range> ranges = code_ranges(library);
    if (ranges.empty()) return {};
    for (const std::string& tid : thread_ids()) {
        // A thread that runs user code has no readable position; it is asked again for a while
        // (most threads soon wait in the kernel) and counts as inside if it never stops.
        ThreadPlace place = ThreadPlace::Unknown;
        for (int attempt = 0; attempt < 50; ++attempt) {
            place = place_of(tid, ranges);
            if (place != ThreadPlace::Unknown) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (place == ThreadPlace::Inside || place == ThreadPlace::Unknown) {
            return ThreadInLibrary{std::atoi(tid.c_str()), place == ThreadPlace::Inside};
        }
    }
    return {};
}

}  // namespace Mirn::Platform
