/*
 * Measures the process's resident memory around a heap trim and reports the drop.
 */
#include "utils/memory_give_back.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace Mirn {

int64_t resident_bytes() {
    FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) return -1;
    long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%lld %lld", &size, &resident);
    std::fclose(file);
    if (read != 2) return -1;
    // statm counts pages: 1000 resident pages of 4096 bytes give 4096000.
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

int64_t give_back_free_memory() {
    const int64_t before = resident_bytes();
    malloc_trim(0);
    const int64_t after = resident_bytes();
    // Other threads may allocate meanwhile, so growth counts as 0.
    return before >= 0 && after >= 0 && after < before ? before - after : 0;
}

}  // namespace Mirn
