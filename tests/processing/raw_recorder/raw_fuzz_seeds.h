#pragma once
// Stream files for fuzzing the reader: small, valid files of every shape the writer makes
// (pictures with and without metadata, coded frames, statistics records, no footer, a ring
// buffer's footer), built byte by byte from the format's records. The corpus test damages
// them; the fuzz run starts from them.

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

struct SeedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<SeedFile> raw_fuzz_seeds();

}  // namespace Mirn::TestUtil
