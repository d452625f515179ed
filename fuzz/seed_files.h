#pragma once
// The one way the seed writers of the fuzz targets put a seed file into the corpus folder.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Mirn::FuzzSeeds {

// `folder`/`name` with exactly `bytes`; false when it cannot be written.
inline bool write_seed_file(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return ok;
}

}  // namespace Mirn::FuzzSeeds
