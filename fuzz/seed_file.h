#pragma once
// Writes one seed file of a fuzz corpus; false when the file cannot be written whole.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Mirn::FuzzInput {

inline bool write_seed_file(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // An empty seed has no data pointer, and fwrite's must not be null even for no bytes.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return ok;
}

}  // namespace Mirn::FuzzInput
