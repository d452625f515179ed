#pragma once
// A built library cut short the way an interrupted copy leaves it: the file ends halfway through
// its loadable segments, so that the system loader would map pages past the end of the file.
// (Cutting at half the file is not enough: a small library keeps its segments in the first page
// and only loses its symbol and debug sections.)

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "utils/file.h"

namespace Mirn::TestUtil {

// Where the last loadable segment of the ELF image ends in the file; 0 when it is none.
inline size_t end_of_loadable_segments(const std::vector<unsigned char>& bytes) {
    ElfW(Ehdr) header{};
    if (bytes.size() < sizeof header) return 0;
    std::memcpy(&header, bytes.data(), sizeof header);
    size_t end = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        const size_t at = header.e_phoff + i * sizeof segment;
        if (at + sizeof segment > bytes.size()) return 0;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD) end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

// Writes the library at `source` to `path` cut halfway through its segments; false on failure.
inline bool write_truncated_library(const std::string& source, const std::string& path) {
    std::vector<unsigned char> bytes = read_entire_file(source);
    const size_t end = end_of_loadable_segments(bytes);
    if (end < 2) return false;
    bytes.resize(end / 2);
    return write_entire_file(path, bytes);
}

}  // namespace Mirn::TestUtil
